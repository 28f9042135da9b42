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
// "反转顺序" (each to the grid painted, and to the store's write ended: it runs on a
// thread of its own). The covers are served by this process, not the measured one. Prints
// each run and the median, fastest and slowest of every figure. Runs under
// QT_QPA_PLATFORM (offscreen when unset). Goals: open <= 100 ms at 10 000 materials and
// <= 300 ms at 100 000, peak RSS <= 200 MB, "全选" and "反转顺序" <= 200 ms. Exits
// non-zero on a wrong result, not on time.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "benchSupport.h"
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

using namespace bench;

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
    showWindow(window);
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
    // The store writes on a thread of its own meanwhile: `*_stored_ms` is the time from
    // the press until that write has ended (the page's statements wait until then).
    const auto press = [grid, db, &result](QWidget* button, bool* painted, const char* stored) {
        PaintWatch watch(grid->viewport());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        *painted = waitForPaint(watch);
        const double took = ms(clock);
        for (int i = 0; i < 5000 && db->isBusyAside(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        result(stored, ms(clock));
        return took;
    };
    {
        bool painted = false;
        result("select_all_ms", press(page->selectAllButton(), &painted, "select_all_stored_ms"));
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
        bool painted = false;
        result("reverse_ms", press(page->reverseButton(), &painted, "reverse_stored_ms"));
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

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = arguments(argc, argv);
    const bool small = args.contains(QStringLiteral("--small"));
    const int count = option(args, "--materials", small ? 200 : 10000);
    const int runs = option(args, "--runs", small ? 1 : 5);
    const auto mode = runMode(argc, argv, args, count, true, [&] {
        return measure(count, args.contains(QStringLiteral("--scroll")));
    });
    if (mode) return *mode;

    // The driver: serves the covers, seeds, copies the seeded database for each run.
    QCoreApplication app(argc, argv);
    FileServer server;
    SeededRuns seeded;
    QByteArray out;
    if (!seeded.seed(count, serveCover(server), &out)) return 1;
    std::fputs(out.constData(), stdout);

    std::map<QByteArray, std::vector<double>> all;
    std::vector<QByteArray> order;
    for (int run = 0; run < runs; ++run) {
        QStringList extra;
        if (run == 0 && !args.contains(QStringLiteral("--no-scroll")))
            extra << QStringLiteral("--scroll");
        if (!seeded.run(run, extra, &out)) return 1;
        std::printf("run %d:", run + 1);
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields[0] != "result") continue;
            if (!all.count(fields[1])) order.push_back(fields[1]);
            all[fields[1]].push_back(fields[2].toDouble());
            std::printf(" %s %s", fields[1].constData(), fields[2].constData());
        }
        std::printf("\n");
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
