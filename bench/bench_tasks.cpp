// The task-groups page on one large group, as a user meets it: the first open in a
// fresh process (query, model and first paint of the grid) and later opens, the
// process's memory with the page open, "全选" and "反转顺序" pressed to painted, and
// scrolling from top to bottom with covers served from 127.0.0.1 (worst frame).
//
//   bench_tasks [--materials N] [--runs N] [--no-scroll] [--small]
//     defaults: 10000 materials, 5 runs; --small: 200 materials, 1 run
//
// The database is seeded by a process of its own that ends before any measurement.
// Each run is a fresh process in a private home folder, on a copy of the seeded
// database, that opens the page once (the first open) and four more times (later
// opens; a stand-in of the home page is painted before, as a user sees it before
// pressing the tab), then scrolls (first run only; --no-scroll skips it), presses "全选" and then
// "反转顺序". The covers are served by this process, not the measured one. Prints
// each run and the median, fastest and slowest of every figure. Runs under
// QT_QPA_PLATFORM (offscreen when unset). Goals: open <= 100 ms at 10 000 materials and
// <= 300 ms at 100 000, peak RSS <= 200 MB, "全选" and "反转顺序" <= 200 ms. Exits
// non-zero on a wrong result, not on time.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialSearch.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/TaskActivity.h"
#include "support/FileServer.h"

namespace {

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 when unreadable.
double statusMb(const char* name) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Reports the paints of a widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

// Lets events run until `watch` saw a paint; false when none came within ten seconds.
bool waitForPaint(const PaintWatch& watch) {
    for (int i = 0; i < 2000 && !watch.painted; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted;
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

int option(const QStringList& args, const char* name, int fallback) {
    const int at = int(args.indexOf(QLatin1String(name)));
    if (at < 0 || at + 1 >= args.size()) return fallback;
    bool ok = false;
    const int value = args.at(at + 1).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

QString textOption(const QStringList& args, const char* name) {
    const int at = int(args.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Points HOME and the XDG folders into `home`; before the application object is made.
void useHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

// The seeding process: one group holding every material, each with a cover address of
// its own at `coverUrl`.
int seed(const QString& home, int count, const QString& coverUrl) {
    const QString docs = home + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    Database* db = global::openDataBaseIn(docs);
    if (!db) {
        std::fputs("database could not be opened\n", stderr);
        return 1;
    }
    const auto groups = queryTaskObject(*db, QStringLiteral("isHistory == 1"));
    if (!groups || groups->isEmpty()) return 1;
    const TaskObject group = groups->first();
    QElapsedTimer fill;
    fill.start();
    const QString failure = db->transaction([&]() -> QString {
        for (int i = 0; i < count; ++i) {
            MaterialObject m;
            m.taskKey = group.key;
            m.name = QStringLiteral("素材标题 %1 · 海边的日落与远山").arg(i);
            m.createDate = 1'700'000'000'000 + i;
            m.imageUrl = coverUrl + QStringLiteral("?n=%1").arg(i);
            m.url = QStringLiteral("https://v.example.com/%1.mp4").arg(i);
            QString e;
            if (!insertMaterialObject(*db, m, &e)) return e;
        }
        return {};
    });
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(failure));
        return 1;
    }
    // The database as this version leaves it: with its search data (an earlier
    // version's file gets it once, at its first open, which is not what is measured).
    if (const QString error = materialSearch::prepare(*db); !error.isEmpty()) {
        std::fprintf(stderr, "search data failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("seeded %d materials in %.0f ms (a process of its own)\n", count, ms(fill));
    return 0;
}

// One measured run in a fresh process. Prints its figures as "result NAME VALUE" lines.
int measure(int count, bool scroll) {
    const auto result = [](const char* name, double value) {
        std::printf("result %s %.3f\n", name, value);
    };
    const QString docs = QDir::homePath() + QStringLiteral("/Documents");
    QElapsedTimer opening;
    opening.start();
    Database* db = global::openDataBaseIn(docs);
    global::db = db;
    if (!db) {
        std::fputs("database could not be opened\n", stderr);
        return 1;
    }
    result("db_open_ms", ms(opening));

    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    ModalLayer::install(&window);
    Overlay::install(&window);
    window.show();
    // The home page a user sees before pressing the tab: text, a field and a button
    // painted once, so that the first open does not pay for the first text drawn.
    {
        auto* start = new QWidget(&window);
        auto* layout = new QVBoxLayout(start);
        layout->addWidget(new QLabel(QStringLiteral("粘贴分享链接,提取视频"), start));
        auto* field = new QLineEdit(start);
        field->setPlaceholderText(QStringLiteral("请粘贴分享文本"));
        layout->addWidget(field);
        layout->addWidget(new MaterialButtonEx(QStringLiteral("提取视频"), {}, false, 40, start));
        start->resize(window.size());
        PaintWatch watch(start);
        start->show();
        waitForPaint(watch);
        delete start;
    }
    QCoreApplication::processEvents();
    result("rss_before_open_mb", statusMb("VmRSS"));

    // Open: the page reads the groups and the shown group's materials, fills the models
    // and paints the grid. The first open is the one a user meets after start-up; four
    // more follow. The last page stays for what follows.
    TaskActivity* page = nullptr;
    for (int open = 0; open < 5; ++open) {
        delete page;
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        page = new TaskActivity(&window);
        page->resize(window.size());
        PaintWatch watch(page->gridView()->viewport());
        page->show();
        const bool painted = waitForPaint(watch);
        result(open == 0 ? "first_open_ms" : "later_open_ms", ms(clock));
        if (page->materialModel()->rowCount() != count || !painted) {
            std::fputs("the page did not show the group\n", stderr);
            return 1;
        }
        if (open == 0) {
            result("rss_after_first_open_mb", statusMb("VmRSS"));
            result("peak_after_first_open_mb", statusMb("VmHWM"));
        }
    }

    // Scroll from top to bottom a screen at a time, letting covers arrive between
    // frames; each frame is one synchronous repaint of the grid.
    MaterialGridView* grid = page->gridView();
    if (scroll) {
        QScrollBar* bar = grid->verticalScrollBar();
        const int step = std::max(1, grid->viewport()->height() / 2);
        std::vector<double> frames;
        for (int value = 0, guard = 0; guard < 100000; value += step, ++guard) {
            bar->setValue(std::min(value, bar->maximum()));
            QElapsedTimer frame;
            frame.start();
            grid->viewport()->repaint();
            frames.push_back(ms(frame));
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 15) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (value >= bar->maximum()) break;
        }
        std::sort(frames.begin(), frames.end());
        result("scroll_frames", double(frames.size()));
        result("scroll_median_ms", frames[frames.size() / 2]);
        result("scroll_worst_ms", frames.back());
        result("covers_fetched", CoverCache::instance()->networkRequestsStarted());
        bar->setValue(0);
        QCoreApplication::processEvents();
    }

    // "全选" and "反转顺序", pressed with the mouse, each until the grid has painted.
    MaterialListModel* model = page->materialModel();
    {
        PaintWatch watch(grid->viewport());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        const bool painted = waitForPaint(watch);
        result("select_all_ms", ms(clock));
        const bool right = painted && model->rowCount() == count &&
                           page->selectAllButton()->text() == QStringLiteral("取消全选") &&
                           model->material(0).isCheck && model->material(count - 1).isCheck;
        if (!right) {
            std::fputs("全选 did not mark the group\n", stderr);
            return 1;
        }
    }
    {
        const QString first = model->material(0).name;
        const QString last = model->material(count - 1).name;
        PaintWatch watch(grid->viewport());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
        const bool painted = waitForPaint(watch);
        result("reverse_ms", ms(clock));
        const bool right = painted && model->rowCount() == count &&
                           model->material(0).name == last &&
                           model->material(count - 1).name == first;
        if (!right) {
            std::fputs("反转顺序 did not turn the group\n", stderr);
            return 1;
        }
    }
    result("peak_end_mb", statusMb("VmHWM"));

    // The query alone, after the memory figures (its copy of the list is not the page's).
    {
        QElapsedTimer clock;
        clock.start();
        const auto read = queryMaterialObject(*db, QStringLiteral("taskKey == ?"),
                                              {page->state()->ctObject1().key},
                                              QStringLiteral("createDate DESC"));
        result("query_alone_ms", ms(clock));
        if (!read || read->size() != count) return 1;
    }
    CoverCache::instance()->cancelAll();
    delete page;
    global::db = nullptr;
    return 0;
}

// Runs this program in another mode; its output is kept in `out`.
bool runSelf(const QStringList& arguments, QByteArray* out) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1)) return false;
    *out = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

struct Figures {
    double median = 0, fastest = 0, slowest = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool small = args.contains(QStringLiteral("--small"));
    const int count = option(args, "--materials", small ? 200 : 10000);
    const int runs = option(args, "--runs", small ? 1 : 5);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    if (const QString home = textOption(args, "--seed-into"); !home.isEmpty()) {
        useHome(home);
        QCoreApplication app(argc, argv);
        return seed(home, count, textOption(args, "--cover-url"));
    }
    if (const QString home = textOption(args, "--measure-in"); !home.isEmpty()) {
        useHome(home);
        QApplication app(argc, argv);
        ui::applyLook(app);
        return measure(count, args.contains(QStringLiteral("--scroll")));
    }

    // The driver: serves the covers, seeds, copies the seeded database for each run.
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    // A cover as the parse service's hosts send them: a small JPEG.
    QImage coverImage(360, 480, QImage::Format_RGB32);
    coverImage.fill(QColor(0x26, 0x80, 0x9A));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    coverImage.save(&buffer, "JPEG", 85);
    FileServer server;
    server.setBlob("cover.jpeg", jpeg);

    const QString seedHome = root.filePath(QStringLiteral("seed"));
    const QString materials = QString::number(count);
    QByteArray out;
    if (!runSelf({QStringLiteral("--seed-into"), seedHome, QStringLiteral("--materials"), materials,
                  QStringLiteral("--cover-url"), server.url(QStringLiteral("/blob/cover.jpeg"))},
                 &out)) {
        std::fputs("seeding failed\n", stderr);
        return 1;
    }
    std::fputs(out.constData(), stdout);
    const QDir seedDocs(seedHome + QStringLiteral("/Documents"));

    std::map<QByteArray, std::vector<double>> all;
    std::vector<QByteArray> order;
    for (int run = 0; run < runs; ++run) {
        const QString home = root.filePath(QStringLiteral("run%1").arg(run));
        const QString docs = home + QStringLiteral("/Documents");
        QDir().mkpath(docs);
        for (const QString& name : seedDocs.entryList(QDir::Files))
            QFile::copy(seedDocs.filePath(name), docs + u'/' + name);
        QStringList measureArgs{QStringLiteral("--measure-in"), home, QStringLiteral("--materials"),
                                materials};
        if (run == 0 && !args.contains(QStringLiteral("--no-scroll")))
            measureArgs << QStringLiteral("--scroll");
        if (!runSelf(measureArgs, &out)) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        std::printf("run %d:", run + 1);
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields[0] != "result") continue;
            if (!all.count(fields[1])) order.push_back(fields[1]);
            all[fields[1]].push_back(fields[2].toDouble());
            std::printf(" %s %s", fields[1].constData(), fields[2].constData());
        }
        std::printf("\n");
        QDir(home).removeRecursively();
    }
    std::printf("%d materials, %d runs (each a fresh process; later opens: 4 a run):\n", count,
                runs);
    for (const QByteArray& name : order) {
        const Figures f = figures(all[name]);
        std::printf("  %-26s median %9.1f  fastest %9.1f  slowest %9.1f  (%zu samples)\n",
                    name.constData(), f.median, f.fastest, f.slowest, all[name].size());
    }
    std::printf(
        "goals: first and later open <= 100 ms at 10 000 materials, <= 300 ms at 100 000; "
        "peak RSS <= 200 MB; select_all and reverse <= 200 ms\n");
    return 0;
}
