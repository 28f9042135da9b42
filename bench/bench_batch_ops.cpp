// "全选" and "反转顺序" on the task-groups page with one large group: each press of the
// page's button from the click to the grid painted again (the page's list and model,
// the store's write started on its own thread, the repaint), the part of it the page
// handles before the paint, the time until the store's write has ended, and the
// store's write alone, on the interface thread.
//
//   bench_batch_ops [--materials N] [--runs R] [--small]   (default 10000, 6 runs;
//                                                            --small: 200 materials)
//
// Runs under QT_QPA_PLATFORM (offscreen when unset) in a private home folder. Reports
// the median, min and max of the runs. Goal: <= 200 ms each at 100000 materials. Fails
// only on wrong results.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "benchSupport.h"
#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materials.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ui.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/TaskActivity.h"

namespace {

using namespace bench;

void report(const char* what, int count, const std::vector<double>& runs) {
    const Figures f = figures(runs);
    std::printf("%s, %d materials: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n", what,
                count, f.median, f.fastest, f.slowest, runs.size());
}

// The shown list as the store lists it now, by key, date and mark.
bool agreesWithStore(Database& db, const QString& groupKey, const QList<MaterialObject>& shown) {
    const auto stored = materials::materialsOf(db, groupKey);
    if (!stored || stored->size() != shown.size()) return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const MaterialObject& a = shown.at(i);
        const MaterialObject& b = stored->at(i);
        if (a.key != b.key || a.createDate != b.createDate || a.isCheck != b.isCheck) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyLook(app);
    const QStringList args = app.arguments();
    const auto option = [&args](const char* name, int fallback) {
        const int at = int(args.indexOf(QLatin1String(name)));
        return at >= 0 && at + 1 < args.size() ? std::max(1, args.at(at + 1).toInt()) : fallback;
    };
    const int count = option("--materials", args.contains(QStringLiteral("--small")) ? 200 : 10000);
    const int runs = option("--runs", 6);

    const QString docs = home.path() + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    Database* db = global::openDataBaseIn(docs);
    global::db = db;
    if (!db) {
        std::fputs("database could not be opened\n", stderr);
        return 1;
    }
    const auto groups = queryTaskObject(*db, QStringLiteral("isHistory == 1"));
    if (!groups || groups->isEmpty()) return 1;
    const TaskObject group = groups->first();
    // The shown group holds every material (a few share a date); another group holds a
    // tenth as many, which the operations leave alone.
    TaskObject other;
    other.name = QStringLiteral("另一组");
    other.name_low = other.name;
    const QString failure = db->transaction([&]() -> QString {
        QString e;
        if (!insertTaskObject(*db, other, &e)) return e;
        for (int i = 0; i < count + count / 10; ++i) {
            MaterialObject m;
            m.taskKey = i < count ? group.key : other.key;
            m.name = QStringLiteral("素材标题 %1 · 海边的日落与远山").arg(i);
            m.name_low = m.name;
            m.createDate = 1'700'000'000'000 + i - i % 2;
            m.imageUrl = QStringLiteral("https://p.example.com/%1.jpeg").arg(i);
            m.url = QStringLiteral("https://v.example.com/%1.mp4").arg(i);
            if (!insertMaterialObject(*db, m, &e)) return e;
        }
        return {};
    });
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(failure));
        return 1;
    }

    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    window.show();
    auto* page = new TaskActivity(&window);
    page->resize(window.size());
    page->show();
    for (int i = 0; i < 1000 && page->materialModel()->rowCount() != count; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (page->materialModel()->rowCount() != count) {
        std::fputs("the page did not show the group\n", stderr);
        return 1;
    }
    QWidget* viewport = page->gridView()->viewport();
    PaintWatch watch(viewport);
    const auto settle = [&] {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    settle();

    // One press, to the grid painted again.
    // The click returns once the page has handled it (the write, the list, the model);
    // the rest until the paint is the view's.
    // The store writes on a thread of its own meanwhile; `stored` gets the time from
    // the click until that write has ended (statements of the page wait until then).
    const auto press = [&](MaterialButtonEx* button, std::vector<double>* handled,
                           std::vector<double>* stored) {
        watch.paints = 0;
        QElapsedTimer t;
        t.start();
        button->click();
        handled->push_back(ms(t));
        for (int i = 0; i < 1000 && !watch.painted(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double painted = watch.painted() ? ms(t) : -1.0;
        for (int i = 0; i < 2000 && db->isBusyAside(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        stored->push_back(ms(t));
        return painted;
    };
    bool right = true;
    std::vector<double> selectRuns;
    std::vector<double> reverseRuns;
    std::vector<double> selectHandled;
    std::vector<double> reverseHandled;
    std::vector<double> selectStored;
    std::vector<double> reverseStored;
    for (int run = 0; run < runs && right; ++run) {
        for (auto [button, out, handled, stored] :
             {std::tuple{page->selectAllButton(), &selectRuns, &selectHandled, &selectStored},
              {page->reverseButton(), &reverseRuns, &reverseHandled, &reverseStored}}) {
            const double took = press(button, handled, stored);
            right = right && took >= 0 &&
                    agreesWithStore(*db, group.key, page->state()->materials().toList());
            out->push_back(took);
            settle();
        }
    }
    if (!right) {
        std::fputs("the page's list differs from the stored group\n", stderr);
        return 1;
    }
    report("\"全选\" pressed to painted", count, selectRuns);
    report("  of it the page's handling (list, model, the write started)", count, selectHandled);
    report("  the store's write ended, from the press", count, selectStored);
    report("\"反转顺序\" pressed to painted", count, reverseRuns);
    report("  of it the page's handling (list, model, the write started)", count, reverseHandled);
    report("  the store's write ended, from the press", count, reverseStored);

    // The store's write alone; every select-all changes every mark.
    bool checked = !page->state()->selectAllFlag();
    std::vector<double> storeSelect;
    std::vector<double> storeReverse;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        right = right && materials::selectAll(*db, group.key, checked);
        checked = !checked;
        storeSelect.push_back(ms(t));
        t.restart();
        right = right && materials::reverse(*db, group.key);
        storeReverse.push_back(ms(t));
    }
    report("store: select-all write", count, storeSelect);
    report("store: reverse write", count, storeReverse);
    const auto untouched = queryMaterialObject(
        *db, QStringLiteral("taskKey == ? AND (isCheck == 1 OR createDate < 0)"), {other.key});
    right = right && untouched && untouched->isEmpty();
    delete page;
    settleBeforeExit();
    if (!right) std::fputs("a write failed or reached another group\n", stderr);
    return right ? 0 : 1;
}
