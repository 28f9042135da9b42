// The task-groups page's cloud load, from the press of "同步云数据" to the redraw: the
// account's synchronised materials and task-group records, read page by page (1 000 a
// page) from the LeanCloud test double on 127.0.0.1 and stored page by page, into a
// database that already holds local materials. Every run starts again from the same
// database; the double is seeded before the clock starts.
//
//   bench_cloud_load [--local N] [--materials N] [--groups N] [--runs N] [--small]
//     defaults: 10000 local materials, 10000 material records, 1000 group records,
//     5 runs; --small: 500 local, 50 and 50, 1 run
//
// Prints the median, the fastest and the slowest run, the process's resident memory
// before the first load (the double's records included) and its peak at the end.
// Runs offscreen in a private home folder. Goal: <= 3 s and <= 250 MB peak for
// 10 000 + 1 000 records into 10 000 materials.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/pages/TaskActivity.h"
#include "support/LeanCloudDouble.h"
#include "support/TestEnv.h"

namespace {

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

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

// Waits for a cloud load to end; false after two minutes.
bool waitForLoad(TaskActivityState* state) {
    QElapsedTimer guard;
    guard.start();
    // Sleeps until something happens (at least every 50 ms): a busy loop here would
    // take a core from the double's thread.
    QTimer wake;
    wake.start(50);
    while (state->cloudLoading() && guard.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !state->cloudLoading();
}

int option(const QStringList& args, const char* name, int fallback) {
    const int at = int(args.indexOf(QLatin1String(name)));
    if (at < 0 || at + 1 >= args.size()) return fallback;
    bool ok = false;
    const int value = args.at(at + 1).toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    testenv::prepare();  // a private home folder
    const QString home = testenv::home();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vidrake"));
    QApplication::setApplicationName(QStringLiteral("Vidrake"));
    ui::applyLook(app);
    const QStringList args = app.arguments();
    const bool small = args.contains(QStringLiteral("--small"));
    const int localMaterials = option(args, "--local", small ? 500 : 10000);
    const int materialRecords = option(args, "--materials", small ? 50 : 10000);
    const int groupRecords = option(args, "--groups", small ? 50 : 1000);
    const int runs = std::max(1, option(args, "--runs", small ? 1 : 5));
    constexpr int kCloudGroups = 50;  // the groups the material records name

    const QString user = QStringLiteral("bench@example.com");
    LeanCloudDouble cloud;
    cloud.install();
    {
        auto enc = [](const QString& s) { return global::encode_base64(s); };
        QList<QJsonObject> synced;
        for (int i = 0; i < materialRecords; ++i) {
            const QString task = QStringLiteral("cloud-task-%1").arg(i % kCloudGroups);
            synced << QJsonObject{
                {"username", user},
                {"name", enc(QStringLiteral("云端素材 %1 海边的日落").arg(i))},
                {"task_name", enc(QStringLiteral("云端组 %1").arg(i % kCloudGroups))},
                {"task_key", task},
                {"source_key", QStringLiteral("cloud-material-%1").arg(i)},
                {"imageurl", enc(cloud.baseUrl() + QStringLiteral("/covers/%1.jpeg").arg(i))},
                {"homeurl", enc(QStringLiteral("https%3A%2F%2Fv.douyin.com%2F%1").arg(i))},
                {"url", enc(QStringLiteral("https://v.example.com/%1.mp4").arg(i))}};
        }
        cloud.addRecords(QStringLiteral("SynchronousObject"), synced);
        QList<QJsonObject> groups;
        for (int i = 0; i < groupRecords; ++i)
            groups << QJsonObject{{"username", user},
                                  {"name", enc(QStringLiteral("组记录 %1").arg(i))},
                                  {"key", QStringLiteral("cloud-group-%1").arg(i)},
                                  {"imageurl", enc(QString())}};
        cloud.addRecords(QStringLiteral("TaskGroupObject"), groups);
    }

    // The database: the start-up steps, then the local materials in the shown group.
    const QString docs = home + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    Database* db = global::openDataBaseIn(docs);
    if (!db) return 1;
    global::db = db;
    const std::unique_ptr<Preferences> prefs =
        Preferences::openFile(home + QStringLiteral("/prefs.ini"));
    if (!prefs || !prefs->setUsername(user)) return 1;
    global::sharedPreferences = prefs.get();
    const TaskObject shown = queryTaskObject(*db, QStringLiteral("isHistory == 1"))->first();
    const QString filled = db->transaction([&]() -> QString {
        for (int i = 0; i < localMaterials; ++i) {
            MaterialObject m;
            m.taskKey = shown.key;
            m.name = QStringLiteral("本地素材 %1").arg(i);
            m.createDate = i;
            QString e;
            if (!insertMaterialObject(*db, m, &e)) return e;
        }
        return {};
    });
    if (!filled.isEmpty()) return 1;
    const QString file = docs + QStringLiteral("/sqlite.db");
    const QString snapshot = docs + QStringLiteral("/before.db");
    QFile::copy(file, snapshot);

    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    ModalLayer::install(&window);
    Overlay::install(&window);
    window.show();
    QCoreApplication::processEvents();

    const double baselineMb = statusMb("VmRSS");
    std::vector<double> times;
    bool right = true;
    std::unique_ptr<Database> current;
    for (int run = 0; run < runs; ++run) {
        // The same database before every run.
        global::db = nullptr;
        current.reset();
        QFile::remove(file);
        QFile::copy(snapshot, file);
        QString openError;
        current = Database::open(file, &openError);
        if (!current) return 1;
        global::db = current.get();
        auto page = std::make_unique<TaskActivity>(&window);
        page->resize(window.size());
        page->show();
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        page->syncButton()->click();
        if (!waitForLoad(page->state())) {
            std::fputs("the cloud load did not end\n", stderr);
            return 1;
        }
        times.push_back(ms(clock));
        const int groups = int(queryTaskObject(*current).value_or(QList<TaskObject>{}).size());
        const int materials =
            int(queryMaterialObject(*current).value_or(QList<MaterialObject>{}).size());
        const int wantedGroups = 1 + std::min(kCloudGroups, materialRecords) + groupRecords;
        if (materials != localMaterials + materialRecords || groups != wantedGroups) {
            std::fprintf(stderr, "run %d: %d materials, %d groups: WRONG ROW COUNT\n", run + 1,
                         materials, groups);
            right = false;
        }
        // Covers asked for by the grid end before the page goes.
        for (int i = 0;
             i < 2000 && (CoverCache::instance()->running() || CoverCache::instance()->pending());
             ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::printf(
        "cloud load of %d material and %d group records into %d materials, %d runs: median "
        "%.0f ms, fastest %.0f ms, slowest %.0f ms (goal <= 3000 ms)\n",
        materialRecords, groupRecords, localMaterials, runs, median, sorted.front(), sorted.back());
    std::printf(
        "resident memory: %.0f MB before the first load (double seeded), peak %.0f MB "
        "(goal <= 250 MB)\n",
        baselineMb, statusMb("VmHWM"));
    global::db = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return right ? 0 : 1;
}
