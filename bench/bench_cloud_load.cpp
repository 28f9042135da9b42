// The task-groups page's cloud load, from the press of "同步云数据" to the paint that
// follows it: the account's synchronised materials and task-group records, read page
// by page (1 000 a page) from the LeanCloud test double on 127.0.0.1 and stored page by
// page, into a database whose shown group already holds local materials. Every run
// starts again from the same database; the double is seeded before the clock starts.
//
//   bench_cloud_load [--local N] [--materials N] [--groups N] [--runs N] [--into-shown]
//                    [--small]
//     --local: materials in the shown group (10000); --materials, --groups: the records
//     of each class in the cloud (10000, 1000); --runs (5); --into-shown: the material
//     records name the shown group (else 50 groups of their own); --small: 500 local,
//     50 and 50, 1 run
//
// The local database is seeded by a process of its own (this program with --seed-into),
// with its search data made, as a user's database has it, so the measured process holds
// no seeding. Prints the median, the fastest and the slowest of: the press to the paint;
// and, each measured alone afterwards, listing both classes from the double, storing
// those pages (cloudImport) into the same database, reading the groups and reading the
// shown group as the page lists it (MaterialListing: what a re-read of each costs; the
// load reads again only what it changed). Then the process's resident memory before the first load
// (the double's records included) and its peak at the end. Runs offscreen in a private home folder.
// Goals: <= 400 ms for 1 000 + 1 000 records into 100 000 materials, <= 2 s for
// 10 000 + 1 000 into 100 000.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchSupport.h"
#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/cloud/cloudImport.h"
#include "core/cloud/leancloud.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialListing.h"
#include "core/store/materialSearch.h"
#include "core/store/taskGroups.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/pages/TaskActivity.h"
#include "support/LeanCloudDouble.h"
#include "support/TestEnv.h"

namespace {

using namespace bench;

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

void print(const char* what, const std::vector<double>& v) {
    const Figures f = figures(v);
    std::printf("  %-44s median %6.0f ms, fastest %6.0f ms, slowest %6.0f ms\n", what, f.median,
                f.fastest, f.slowest);
}

// The seeding process: the start-up steps, the local materials in the shown group and
// the search data, into `docs`.
int seed(const QString& docs, int localMaterials) {
    const auto make = [](int i) {
        MaterialObject m;
        m.name = QStringLiteral("本地素材 %1").arg(i);
        m.createDate = i;
        return m;
    };
    QString shownKey;
    if (!seedGroup(docs, localMaterials, make, true, &shownKey)) return 1;
    std::printf("%s\n", qPrintable(shownKey));
    return 0;
}

// Lists every record of both classes, page by page, the pages kept; false on a failure.
bool listAll(const QString& user, QList<QJsonArray>* materialPages, QList<QJsonArray>* groupPages) {
    int stagesLeft = 2;
    bool right = true;
    auto handler = [](QList<QJsonArray>* pages) {
        return [pages](const QJsonArray& records, int, leancloud::Next next) {
            pages->append(records);
            next(true);
        };
    };
    auto done = [&](const QString& failure) {
        right = right && failure.isEmpty();
        --stagesLeft;
    };
    // One class after the other, as the load reads them.
    leancloud::listAllRecords(QStringLiteral("SynchronousObject"), user, handler(materialPages),
                              [&, groupPages](const QString& failure) {
                                  done(failure);
                                  leancloud::listAllRecords(QStringLiteral("TaskGroupObject"), user,
                                                            handler(groupPages), done);
                              });
    QElapsedTimer guard;
    guard.start();
    // Sleeps until something happens, as waitForLoad does.
    QTimer wake;
    wake.start(50);
    while (stagesLeft > 0 && guard.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return right && stagesLeft == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = arguments(argc, argv);
    const bool small = args.contains(QStringLiteral("--small"));
    const int localMaterials = option(args, "--local", small ? 500 : 10000, 0);
    if (const QString docs = textOption(args, "--seed-into"); !docs.isEmpty()) {
        QCoreApplication app(argc, argv);
        return seed(docs, localMaterials);
    }

    testenv::prepare();  // a private home folder
    const QString home = testenv::home();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vidrake"));
    QApplication::setApplicationName(QStringLiteral("Vidrake"));
    ui::applyLook(app);
    const int materialRecords = option(args, "--materials", small ? 50 : 10000, 0);
    const int groupRecords = option(args, "--groups", small ? 50 : 1000, 0);
    const int runs = std::max(1, option(args, "--runs", small ? 1 : 5, 0));
    const bool intoShown = args.contains(QStringLiteral("--into-shown"));
    constexpr int kCloudGroups = 50;  // the groups the material records name

    // The database, seeded by a process of its own.
    const QString docs = home + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    QString shownKey;
    {
        QByteArray out;
        if (!runSelf({QStringLiteral("--seed-into"), docs, QStringLiteral("--local"),
                      QString::number(localMaterials)},
                     &out)) {
            std::fputs("seeding failed\n", stderr);
            return 1;
        }
        shownKey = QString::fromUtf8(out).trimmed();
    }
    const QString file = docs + QStringLiteral("/sqlite.db");
    const QString snapshot = docs + QStringLiteral("/before.db");
    if (!QFile::rename(file, snapshot)) return 1;

    const QString user = QStringLiteral("bench@example.com");
    LeanCloudDouble cloud;
    cloud.install();
    {
        auto enc = [](const QString& s) { return global::encode_base64(s); };
        QList<QJsonObject> synced;
        for (int i = 0; i < materialRecords; ++i) {
            const QString task =
                intoShown ? shownKey : QStringLiteral("cloud-task-%1").arg(i % kCloudGroups);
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

    const std::unique_ptr<Preferences> prefs =
        Preferences::openFile(home + QStringLiteral("/prefs.ini"));
    if (!prefs || !prefs->setUsername(user)) return 1;
    global::sharedPreferences = prefs.get();

    QWidget window;
    showWindow(window);
    QCoreApplication::processEvents();

    // Puts the snapshot in place and opens it as the database.
    std::unique_ptr<Database> current;
    auto freshDatabase = [&]() -> bool {
        global::db = nullptr;
        current.reset();
        QFile::remove(file);
        if (!QFile::copy(snapshot, file)) return false;
        QString openError;
        current = Database::open(file, &openError);
        global::db = current.get();
        return bool(current);
    };

    const double baselineMb = statusMb("VmRSS");
    std::vector<double> times;
    bool right = true;
    const int wantedGroups =
        1 + (intoShown ? 0 : std::min(kCloudGroups, materialRecords)) + groupRecords;
    for (int run = 0; run < runs; ++run) {
        if (!freshDatabase()) return 1;
        auto page = std::make_unique<TaskActivity>(&window);
        page->resize(window.size());
        page->show();
        QCoreApplication::processEvents();

        PaintWatch painted(page.get(), true);
        QElapsedTimer clock;
        clock.start();
        page->syncButton()->click();
        if (!waitForLoad(page->state())) {
            std::fputs("the cloud load did not end\n", stderr);
            return 1;
        }
        painted.paints = 0;  // the mask's own paints were before the end
        waitForPaint(painted);
        times.push_back(ms(clock));
        const int groups = int(queryTaskObject(*current).value_or(QList<TaskObject>{}).size());
        const int materials = int(current->count(QStringLiteral("MaterialObject"), {}, {}));
        const int shownCount = int(page->state()->materials().size());
        const int wantedShown = localMaterials + (intoShown ? materialRecords : 0);
        if (materials != localMaterials + materialRecords || groups != wantedGroups ||
            shownCount != wantedShown) {
            std::fprintf(stderr, "run %d: %d materials, %d groups, %d shown: WRONG ROW COUNT\n",
                         run + 1, materials, groups, shownCount);
            right = false;
        }
        // Covers asked for by the grid end before the page goes.
        for (int i = 0;
             i < 2000 && (CoverCache::instance()->running() || CoverCache::instance()->pending());
             ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double peakMb = statusMb("VmHWM");

    // The parts, each alone: listing, storing the listed pages, and a read of the
    // groups and of the shown group after the load.
    std::vector<double> listing, storing, groupRead, shownRead;
    for (int run = 0; run < runs && right; ++run) {
        if (!freshDatabase()) return 1;
        QList<QJsonArray> materialPages, groupPages;
        QElapsedTimer clock;
        clock.start();
        if (!listAll(user, &materialPages, &groupPages)) {
            std::fputs("listing failed\n", stderr);
            return 1;
        }
        listing.push_back(ms(clock));
        clock.restart();
        for (const QJsonArray& records : std::as_const(materialPages))
            right =
                right && cloudImport::importSynchronousObjects(*current, records).error.isEmpty();
        for (const QJsonArray& records : std::as_const(groupPages))
            right = right && cloudImport::importTaskGroupObjects(*current, records).error.isEmpty();
        storing.push_back(ms(clock));
        clock.restart();
        right = right && taskGroups::allGroups(*current).has_value();
        groupRead.push_back(ms(clock));
        clock.restart();
        right = right && MaterialListing::ofGroup(*current, shownKey).has_value();
        shownRead.push_back(ms(clock));
    }

    std::printf("cloud load of %d material and %d group records into %d materials (%s), %d runs:\n",
                materialRecords, groupRecords, localMaterials,
                intoShown ? "the materials into the shown group" : "into groups of their own",
                runs);
    print("press to paint", times);
    print("alone: listing both classes", listing);
    print("alone: storing the pages", storing);
    print("alone: a read of the groups", groupRead);
    print("alone: a read of the shown group (its listing)", shownRead);
    std::printf(
        "resident memory: %.0f MB before the first load (double seeded), peak %.0f MB "
        "(goal <= 250 MB)\n",
        baselineMb, peakMb);
    global::db = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return right ? 0 : 1;
}
