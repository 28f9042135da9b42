/*
 * Lets a benchmark start its own executable again, so that seeding and measuring each happen in a
 * fresh process. SeededRuns is the driver's half: seed() starts one child that fills a database,
 * then run() copies that database into a new home folder for each measuring child. runMode() is
 * the child's half, reached through the same option names, and it sets the home folder before it
 * creates the application object. Child and driver share nothing but command line, files and
 * captured output. The remaining helpers read options and figures, build sample data and wait for
 * paints.
 */
#include "benchSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "core/app/Global.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialSearch.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"

namespace bench {

// Divides as a double, so fractions survive: 1,500,000 ns gives 1.5.
double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Call it before the application object exists, since Qt picks its platform plugin while
// constructing that. Index 0 stays the program's own path.
QStringList arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return args;
}

// A value below `least` is replaced by the fallback, not raised to the limit: with least 1,
// "--runs 0" gives the fallback. So does a name that comes last.
int option(const QStringList& args, const char* name, int fallback, int least) {
    const int at = int(args.indexOf(QLatin1String(name)));
    if (at < 0 || at + 1 >= args.size()) return fallback;
    bool ok = false;
    const int value = args.at(at + 1).toInt(&ok);
    return ok && value >= least ? value : fallback;
}

QString textOption(const QStringList& args, const char* name) {
    const int at = int(args.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Sorts its own copy, so the caller's run order survives. An even count averages the middle two:
// 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
Figures figures(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

double statusMb(const char* name) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // The colon makes the whole field name match, not just the start of a longer one. A line
    // "VmRSS:  2048 kB" is then cut to "2048" and yields 2.0.
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

bool runSelf(const QStringList& arguments, QByteArray* out) {
    QProcess child;
    // The child's error messages go straight to this process's stderr, so `out` holds its standard
    // output alone.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // Waits without a time limit. False here leaves `out` untouched, whereas a child that ends
    // with a failing code has still filled it.
    if (!child.waitForFinished(-1)) return false;
    *out = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

void useHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder has to be private to its owner; Qt checks this and complains about wider
    // permissions.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

void settleBeforeExit() {
    CoverCache::instance()->cancelAll();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() called outside a running event loop leaves deleteLater() objects
        // waiting, so they are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Seeding is tested first and needs no widgets, hence the plain QCoreApplication. `argc` is a
// reference because Qt keeps referring to it for as long as the application object lives.
std::optional<int> runMode(int& argc, char** argv, const QStringList& args, int count,
                           bool withSearch, const std::function<int()>& measure) {
    if (const QString home = textOption(args, "--seed-into"); !home.isEmpty()) {
        useHome(home);
        QCoreApplication app(argc, argv);
        QElapsedTimer fill;
        fill.start();
        const QString coverUrl = textOption(args, "--cover-url");
        const auto make = [&coverUrl](int i) { return seededMaterial(i, coverUrl); };
        if (!seedGroup(home + QStringLiteral("/Documents"), count, make, withSearch)) return 1;
        std::printf("seeded %d materials in %.0f ms (a process of its own)\n", count, ms(fill));
        return 0;
    }
    if (const QString home = textOption(args, "--measure-in"); !home.isEmpty()) {
        useHome(home);
        QApplication app(argc, argv);
        ui::applyLook(app);
        const int code = measure();
        // Must come before the return, which destroys `app`: the events handled here still need
        // it.
        settleBeforeExit();
        return code;
    }
    return std::nullopt;
}

bool SeededRuns::seed(int count, const QString& coverUrl, QByteArray* out) {
    // Kept so that run() passes the measuring children the same count the database was seeded
    // with.
    count_ = count;
    const QString seedHome = root_.filePath(QStringLiteral("seed"));
    if (!root_.isValid() ||
        !runSelf({QStringLiteral("--seed-into"), seedHome, QStringLiteral("--materials"),
                  QString::number(count), QStringLiteral("--cover-url"), coverUrl},
                 out)) {
        std::fputs("seeding failed\n", stderr);
        return false;
    }
    seedDocs_.setPath(seedHome + QStringLiteral("/Documents"));
    return true;
}

// Needs a successful seed() first, which sets the folder copied from. The seeding child has ended
// by then, so its files no longer change.
bool SeededRuns::run(int run, const QStringList& extra, QByteArray* out) {
    const QString home = root_.filePath(QStringLiteral("run%1").arg(run));
    const QString docs = home + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    for (const QString& name : seedDocs_.entryList(QDir::Files))
        QFile::copy(seedDocs_.filePath(name), docs + u'/' + name);
    const bool ran = runSelf(QStringList{QStringLiteral("--measure-in"), home,
                                         QStringLiteral("--materials"), QString::number(count_)} +
                                 extra,
                             out);
    // Done before the result is looked at, so a failed run leaves no folder behind either.
    QDir(home).removeRecursively();
    if (!ran) std::fprintf(stderr, "run %d failed\n", run + 1);
    return ran;
}

void showWindow(QWidget& window) {
    window.resize(1200, 800);
    ui::setRoot(&window);
    ModalLayer::install(&window);
    Overlay::install(&window);
    window.show();
}

// The buffer writes directly into `jpeg`. A new QImage has undefined pixels, so the fill is what
// makes the picture the same each time.
QByteArray coverJpeg() {
    QImage coverImage(360, 480, QImage::Format_RGB32);
    coverImage.fill(QColor(0x26, 0x80, 0x9A));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    coverImage.save(&buffer, "JPEG", 85);
    return jpeg;
}

// Dates rise by one per material (i = 5 gives 1700000000005), so no two tie when sorted by date.
// The group key is left for seedGroup() to set.
MaterialObject seededMaterial(int i, const QString& coverUrl) {
    MaterialObject m;
    m.name = QStringLiteral("素材标题 %1 · 海边的日落与远山").arg(i);
    m.createDate = 1'700'000'000'000 + i;
    m.imageUrl = coverUrl + QStringLiteral("?n=%1").arg(i);
    m.url = QStringLiteral("https://v.example.com/%1.mp4").arg(i);
    return m;
}

Database* seedGroup(const QString& docs, int count, const std::function<MaterialObject(int)>& make,
                    bool withSearch, QString* groupKey) {
    QDir().mkpath(docs);
    Database* db = global::openDataBaseIn(docs);
    if (!db) {
        std::fputs("database could not be opened\n", stderr);
        return nullptr;
    }
    const auto groups = queryTaskObject(*db, QStringLiteral("isHistory == 1"));
    if (!groups || groups->isEmpty()) return nullptr;
    const QString taskKey = groups->first().key;
    // The lambda returns an error text, empty meaning success; the first failed insert ends the
    // loop. All rows share one transaction instead of committing singly.
    const QString failure = db->transaction([&]() -> QString {
        for (int i = 0; i < count; ++i) {
            MaterialObject m = make(i);
            m.taskKey = taskKey;
            QString e;
            if (!insertMaterialObject(*db, m, &e)) return e;
        }
        return {};
    });
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(failure));
        return nullptr;
    }
    // The database as this version leaves it: with its search data (an earlier
    // version's file gets it once, at its first open, which is not what is measured).
    if (withSearch) {
        if (const QString error = materialSearch::prepare(*db); !error.isEmpty()) {
            std::fprintf(stderr, "search data failed: %s\n", qPrintable(error));
            return nullptr;
        }
    }
    // Reached once every step has succeeded; after a failure the caller's text is unchanged.
    if (groupKey) *groupKey = taskKey;
    return db;
}

// findChildren() descends through all levels, but widgets created later go uncounted. Each watched
// widget adds its own paints, so one refresh can raise the count by several.
PaintWatch::PaintWatch(QWidget* w, bool children) {
    w->installEventFilter(this);
    if (children)
        for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Counts the event before the widget receives it, then passes it on, so watching does not suppress
// the painting.
bool PaintWatch::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(o, e);
}

// Returns at once if a paint was already counted; set `paints` to 0 first to wait for a new one.
bool waitForPaint(const PaintWatch& watch) {
    for (int i = 0; i < 2000 && !watch.painted(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted();
}

}  // namespace bench
