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
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "benchSupport.h"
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

using namespace bench;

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
    showWindow(window);

    auto* page = new TaskActivity(&window);
    page->resize(window.size());
    MaterialGridView* grid = page->gridView();
    PaintWatch paints(grid->viewport());
    page->show();
    waitForPaint(paints);
    if (page->materialModel()->rowCount() != count || paints.paints == 0) {
        std::fputs("the page did not show the group\n", stderr);
        return 1;
    }

    int arrived = 0;
    QObject::connect(CoverCache::instance(), &CoverCache::ready, [&arrived] { ++arrived; });
    QScrollBar* bar = grid->verticalScrollBar();
    const int fetchedBefore = CoverCache::instance()->networkRequestsStarted();
    const int steps = bar->maximum() / std::max(1, bar->pageStep()) + 2;
    int step = 0;
    const auto frame = [&step](const char* kind, double value) {
        std::printf("frame %s %.3f %d\n", kind, value, step);
    };
    int scrollFrames = 0;
    for (; step < steps && bar->value() < bar->maximum(); ++step) {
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

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void line(const char* name, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("  %-13s none\n", name);
        return;
    }
    std::printf("  %-13s median %7.2f ms  p99 %7.2f ms  slowest %7.2f ms  (%zu frames)\n", name,
                figures(v).median, percentile(v, 0.99), *std::max_element(v.begin(), v.end()),
                v.size());
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = arguments(argc, argv);
    const bool small = args.contains(QStringLiteral("--small"));
    const int count = option(args, "--materials", small ? 300 : 100000);
    const int runs = option(args, "--runs", small ? 1 : 5);
    const auto mode = runMode(argc, argv, args, count, false, [&] { return measure(count); });
    if (mode) return *mode;

    // The driver: serves the covers, seeds, copies the seeded database for each run.
    QCoreApplication app(argc, argv);
    FileServer server;
    SeededRuns seeded;
    QByteArray out;
    if (!seeded.seed(count, serveCover(server), &out)) return 1;

    std::map<QByteArray, std::vector<double>> frames;
    for (int run = 0; run < runs; ++run) {
        if (!seeded.run(run, {}, &out)) return 1;
        std::vector<double> mine;
        std::vector<std::pair<double, QByteArray>> slowest;  // time, kind and step
        std::printf("run %d:", run + 1);
        for (const QByteArray& text : out.split('\n')) {
            const QList<QByteArray> fields = text.split(' ');
            if (fields.size() < 3) continue;
            if (fields[0] == "frame") {
                frames[fields[1]].push_back(fields[2].toDouble());
                frames["all"].push_back(fields[2].toDouble());
                mine.push_back(fields[2].toDouble());
                slowest.emplace_back(fields[2].toDouble(),
                                     fields[1] + " at step " + fields.value(3, "?"));
            } else if (fields[0] == "result") {
                std::printf(" %s %s", fields[1].constData(), fields[2].constData());
            }
        }
        if (!mine.empty())
            std::printf(" median_frame %.2f slowest_frame %.2f", figures(mine).median,
                        *std::max_element(mine.begin(), mine.end()));
        std::printf("\n");
        // Where the slowest frames fell, to tell a one-off from a pattern.
        std::sort(slowest.begin(), slowest.end(), std::greater<>());
        std::printf("  slowest frames:");
        for (size_t i = 0; i < std::min<size_t>(5, slowest.size()); ++i)
            std::printf(" %.1f ms (%s)", slowest[i].first, slowest[i].second.constData());
        std::printf("\n");
    }
    std::printf("%d materials, %d runs, one page a step (platform %s):\n", count, runs,
                qgetenv("QT_QPA_PLATFORM").constData());
    line("scroll frames", frames["scroll"]);
    line("cover frames", frames["cover"]);
    line("all frames", frames["all"]);
    std::printf("goal: median frame <= 16 ms, slowest <= 50 ms\n");
    return 0;
}
