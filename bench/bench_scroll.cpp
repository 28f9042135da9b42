// Scrolling the task-groups page's grid from top to bottom on one large group, with
// the covers arriving from a server on 127.0.0.1 meanwhile.
//
//   bench_scroll [--materials N] [--runs N] [--small]
//     defaults: 100000 materials, 5 runs; --small: 300 materials, 1 run
//
// The database is seeded by a process of its own; each run is a fresh process on a
// copy of it, which opens the page (1200 x 800) and scrolls one page at a time (a
// press in the scroll bar's trough) until the bottom, one step every 16 ms at most.
// Two kinds of frame are timed:
//  - a scroll frame: from the step to the grid painted and flushed (the step and a
//    synchronous repaint of the grid's viewport);
//  - a cover frame: between steps the events run as they come (covers arriving, the
//    cards they change repainted); each turn of the event loop that painted the grid
//    is a frame, timed from its start to its end.
// Prints the median and the slowest of each kind and of all frames together, the
// frames counted, and the covers that arrived during the scroll. Runs under
// QT_QPA_PLATFORM (offscreen when unset; xvfb-run with QT_QPA_PLATFORM=xcb for a
// real X server). Goal: median frame <= 16 ms, slowest <= 50 ms. Exits non-zero on
// a wrong result (the grid not reaching the bottom, no cover arriving), not on time.

#include <QAbstractSlider>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "core/app/Global.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/TaskActivity.h"
#include "support/FileServer.h"

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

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
    const QString taskKey = groups->first().key;
    const QString failure = db->transaction([&]() -> QString {
        for (int i = 0; i < count; ++i) {
            MaterialObject m;
            m.taskKey = taskKey;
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
    return 0;
}

// One measured run in a fresh process. Prints its frames as "frame KIND MS" lines and
// its counts as "result NAME VALUE" lines.
int measure(int count) {
    Database* db = global::openDataBaseIn(QDir::homePath() + QStringLiteral("/Documents"));
    global::db = db;
    if (!db) {
        std::fputs("database could not be opened\n", stderr);
        return 1;
    }
    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    ModalLayer::install(&window);
    Overlay::install(&window);
    window.show();

    auto* page = new TaskActivity(&window);
    page->resize(window.size());
    MaterialGridView* grid = page->gridView();
    PaintCounter paints(grid->viewport());
    page->show();
    for (int i = 0; i < 2000 && paints.paints == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (page->materialModel()->rowCount() != count || paints.paints == 0) {
        std::fputs("the page did not show the group\n", stderr);
        return 1;
    }

    int arrived = 0;
    QObject::connect(CoverCache::instance(), &CoverCache::ready, [&arrived] { ++arrived; });
    QScrollBar* bar = grid->verticalScrollBar();
    const int fetchedBefore = CoverCache::instance()->networkRequestsStarted();
    const int steps = bar->maximum() / std::max(1, bar->pageStep()) + 2;
    const auto frame = [](const char* kind, double value) {
        std::printf("frame %s %.3f\n", kind, value);
    };
    int scrollFrames = 0;
    for (int step = 0; step < steps && bar->value() < bar->maximum(); ++step) {
        QElapsedTimer cadence;
        cadence.start();
        {
            QElapsedTimer clock;
            clock.start();
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            grid->viewport()->repaint();
            frame("scroll", ms(clock));
            ++scrollFrames;
        }
        // The rest of the 16 ms: events as they come; a turn that painted is a frame.
        for (int turn = 0; turn < 1000 && cadence.elapsed() < 16; ++turn) {
            const int before = paints.paints;
            QElapsedTimer clock;
            clock.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (paints.paints != before) frame("cover", ms(clock));
        }
    }
    std::printf("result scroll_steps %d\n", scrollFrames);
    std::printf("result covers_arrived %d\n", arrived);
    std::printf("result covers_fetched %d\n",
                CoverCache::instance()->networkRequestsStarted() - fetchedBefore);
    const bool bottom = bar->value() == bar->maximum();
    CoverCache::instance()->cancelAll();
    delete page;
    global::db = nullptr;
    if (!bottom) {
        std::fputs("the grid did not reach the bottom\n", stderr);
        return 1;
    }
    if (arrived == 0) {
        std::fputs("no cover arrived while scrolling\n", stderr);
        return 1;
    }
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

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void line(const char* name, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("  %-13s none\n", name);
        return;
    }
    std::printf("  %-13s median %7.2f ms  p99 %7.2f ms  slowest %7.2f ms  (%zu frames)\n", name,
                median(v), percentile(v, 0.99), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool small = args.contains(QStringLiteral("--small"));
    const int count = option(args, "--materials", small ? 300 : 100000);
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
        return measure(count);
    }

    // The driver: serves the covers, seeds, copies the seeded database for each run.
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    // A cover as the parse service's hosts send them: a JPEG of 360 x 480.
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
    const QDir seedDocs(seedHome + QStringLiteral("/Documents"));

    std::map<QByteArray, std::vector<double>> frames;
    for (int run = 0; run < runs; ++run) {
        const QString home = root.filePath(QStringLiteral("run%1").arg(run));
        const QString docs = home + QStringLiteral("/Documents");
        QDir().mkpath(docs);
        for (const QString& name : seedDocs.entryList(QDir::Files))
            QFile::copy(seedDocs.filePath(name), docs + u'/' + name);
        if (!runSelf(
                {QStringLiteral("--measure-in"), home, QStringLiteral("--materials"), materials},
                &out)) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        std::vector<double> mine;
        std::printf("run %d:", run + 1);
        for (const QByteArray& text : out.split('\n')) {
            const QList<QByteArray> fields = text.split(' ');
            if (fields.size() != 3) continue;
            if (fields[0] == "frame") {
                frames[fields[1]].push_back(fields[2].toDouble());
                frames["all"].push_back(fields[2].toDouble());
                mine.push_back(fields[2].toDouble());
            } else if (fields[0] == "result") {
                std::printf(" %s %s", fields[1].constData(), fields[2].constData());
            }
        }
        if (!mine.empty())
            std::printf(" median_frame %.2f slowest_frame %.2f", median(mine),
                        *std::max_element(mine.begin(), mine.end()));
        std::printf("\n");
        QDir(home).removeRecursively();
    }
    std::printf("%d materials, %d runs, one page a step (platform %s):\n", count, runs,
                qgetenv("QT_QPA_PLATFORM").constData());
    line("scroll frames", frames["scroll"]);
    line("cover frames", frames["cover"]);
    line("all frames", frames["all"]);
    std::printf("goal: median frame <= 16 ms, slowest <= 50 ms\n");
    return 0;
}
