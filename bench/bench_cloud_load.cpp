// The task-groups page's cloud load: 1 000 synchronised materials and 1 000 task-group
// records from the LeanCloud test double on 127.0.0.1 into a database that already
// holds 10 000 materials, from the press of "同步云数据" to the redraw. Then the same
// records written by the two stages alone, with and without one transaction per stage.
//
//   bench_cloud_load [--records N] [--small]     (default 1000; --small: 50)
//
// Runs offscreen in a private home folder. Goal: <= 1 s from press to redraw.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/cloud/cloudImport.h"
#include "core/cloud/leancloud.h"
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

// Waits for a cloud load to end; false after a minute.
bool waitForLoad(TaskActivityState* state) {
    QElapsedTimer guard;
    guard.start();
    while (state->cloudLoading() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !state->cloudLoading();
}

// Fetches the account's records of one class through the client.
QJsonArray fetch(bool materials, const QString& user) {
    QJsonArray out;
    bool done = false;
    auto got = [&](const QJsonArray& results, const QString&) {
        out = results;
        done = true;
    };
    if (materials)
        leancloud::loadSynchronousObject(got, user);
    else
        leancloud::loadTaskGroupObject(got, user);
    for (int i = 0; i < 12000 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The client and its reply go on the next turn of the loop; nothing turns it again
    // before the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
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
    int records = args.contains(QStringLiteral("--small")) ? 50 : 1000;
    const int localMaterials = args.contains(QStringLiteral("--small")) ? 500 : 10000;
    if (const int at = int(args.indexOf(QStringLiteral("--records")));
        at >= 0 && at + 1 < args.size())
        records = std::max(1, args.at(at + 1).toInt());

    const QString user = QStringLiteral("bench@example.com");
    LeanCloudDouble cloud;
    cloud.install();
    for (int i = 0; i < records; ++i) {
        auto enc = [](const QString& s) { return global::encode_base64(s); };
        const QString task = QStringLiteral("cloud-task-%1").arg(i % 50);
        cloud.addRecord(
            "SynchronousObject",
            QJsonObject{
                {"username", user},
                {"name", enc(QStringLiteral("云端素材 %1 海边的日落").arg(i))},
                {"task_name", enc(QStringLiteral("云端组 %1").arg(i % 50))},
                {"task_key", task},
                {"source_key", QStringLiteral("cloud-material-%1").arg(i)},
                {"imageurl", enc(cloud.baseUrl() + QStringLiteral("/covers/%1.jpeg").arg(i))},
                {"homeurl", enc(QStringLiteral("https%3A%2F%2Fv.douyin.com%2F%1").arg(i))},
                {"url", enc(QStringLiteral("https://v.example.com/%1.mp4").arg(i))}});
        cloud.addRecord("TaskGroupObject",
                        QJsonObject{{"username", user},
                                    {"name", enc(QStringLiteral("组记录 %1").arg(i))},
                                    {"key", QStringLiteral("cloud-group-%1").arg(i)},
                                    {"imageurl", enc(QString())}});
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
    auto snapshot = docs + QStringLiteral("/before.db");
    QFile::copy(docs + QStringLiteral("/sqlite.db"), snapshot);

    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    ModalLayer::install(&window);
    Overlay::install(&window);
    auto* page = new TaskActivity(&window);
    page->resize(window.size());
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    page->syncButton()->click();
    if (!waitForLoad(page->state())) {
        std::fputs("the cloud load did not end\n", stderr);
        return 1;
    }
    const double loadMs = ms(clock);
    const int groups = int(queryTaskObject(*db).value_or(QList<TaskObject>{}).size());
    const int materials = int(queryMaterialObject(*db).value_or(QList<MaterialObject>{}).size());
    const bool right = materials == localMaterials + records && groups == 1 + 50 + records;
    std::printf(
        "cloud load of %d materials and %d groups into %d materials: %.0f ms press to redraw "
        "(goal <= 1000 ms)%s\n",
        records, records, localMaterials, loadMs, right ? "" : " WRONG ROW COUNT");

    // The two stages alone, on the same database as before the load.
    const QJsonArray synced = fetch(true, user);
    const QJsonArray taskGroups = fetch(false, user);
    for (const bool oneTransaction : {true, false}) {
        if (!oneTransaction && qEnvironmentVariableIsSet("BENCH_SKIP_ROW_BY_ROW")) continue;
        global::db = nullptr;
        delete page;
        page = nullptr;
        global::resetForTests();
        QFile::remove(docs + QStringLiteral("/sqlite.db"));
        QFile::copy(snapshot, docs + QStringLiteral("/sqlite.db"));
        QString openError;
        auto again = Database::open(docs + QStringLiteral("/sqlite.db"), &openError);
        if (!again) return 1;
        if (qEnvironmentVariableIsSet("BENCH_DETAIL") && oneTransaction) {
            QElapsedTimer part;
            part.start();
            for (int i = 0; i < 1000; ++i)
                queryMaterialObject(*again, QStringLiteral("key == ?"),
                                    {QStringLiteral("nope-%1").arg(i)});
            std::printf("    1000 material lookups: %.0f ms\n", ms(part));
            part.restart();
            for (int i = 0; i < 1000; ++i)
                queryTaskObject(*again, QStringLiteral("key == ?"),
                                {QStringLiteral("nope-%1").arg(i)});
            std::printf("    1000 group lookups: %.0f ms\n", ms(part));
            part.restart();
            again->transaction([&]() -> QString {
                for (int i = 0; i < 1000; ++i) {
                    MaterialObject m;
                    insertMaterialObject(*again, m);
                }
                return QStringLiteral("roll back");
            });
            std::printf("    1000 material inserts (rolled back): %.0f ms\n", ms(part));
        }
        QElapsedTimer stages;
        stages.start();
        const auto a = cloudImport::importSynchronousObjects(*again, synced, oneTransaction);
        const auto b = cloudImport::importTaskGroupObjects(*again, taskGroups, oneTransaction);
        std::printf("  writing both stages %s: %.0f ms (%d materials, %d groups added)%s\n",
                    oneTransaction ? "in one transaction each" : "row by row, no transaction",
                    ms(stages), a.materialsAdded, a.groupsAdded + b.groupsAdded,
                    a.error.isEmpty() && b.error.isEmpty() ? "" : " FAILED");
    }
    // Covers asked for by the grid end before the program does: a client torn down in
    // the middle of a request leaves Qt's connection objects behind.
    for (int i = 0;
         i < 2000 && (CoverCache::instance()->running() || CoverCache::instance()->pending()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return right ? 0 : 1;
}
