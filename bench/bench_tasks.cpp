// The task-groups page on one large group: opening it (query, model and first paint of
// the grid), the application's peak memory with the page open, reversing the order,
// and scrolling from top to bottom with covers served from 127.0.0.1 (worst frame).
//
//   bench_tasks [--materials N] [--small]      (default 10000; --small: 200)
//
// Runs under QT_QPA_PLATFORM (offscreen when unset) in a private home folder.
// Goals: open <= 150 ms, peak RSS <= 200 MB, reverse <= 1 s.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/TaskActivity.h"
#include "support/FileServer.h"

namespace {

double peakRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Reports the first paint of a widget.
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

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyLook(app);
    const QStringList args = app.arguments();
    int count = args.contains(QStringLiteral("--small")) ? 200 : 10000;
    if (const int at = int(args.indexOf(QStringLiteral("--materials")));
        at >= 0 && at + 1 < args.size())
        count = std::max(1, args.at(at + 1).toInt());

    // A cover as the parse service's hosts send them: a small JPEG.
    QImage coverImage(360, 480, QImage::Format_RGB32);
    coverImage.fill(QColor(0x26, 0x80, 0x9A));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    coverImage.save(&buffer, "JPEG", 85);
    FileServer server;
    server.setBlob("cover.jpeg", jpeg);

    // The database: one group holding every material, each with a cover of its own.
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
    QElapsedTimer fill;
    fill.start();
    const QString failure = db->transaction([&]() -> QString {
        for (int i = 0; i < count; ++i) {
            MaterialObject m;
            m.taskKey = group.key;
            m.name = QStringLiteral("素材标题 %1 · 海边的日落与远山").arg(i);
            m.createDate = 1'700'000'000'000 + i;
            m.imageUrl = server.url(QStringLiteral("/blob/cover.jpeg?n=%1").arg(i));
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
    std::printf("materials: %d (stored in %.0f ms)\n", count, ms(fill));

    QElapsedTimer query;
    query.start();
    const auto read = queryMaterialObject(*db, QStringLiteral("taskKey == ?"), {group.key},
                                          QStringLiteral("createDate DESC"));
    std::printf("read the group's materials alone: %.1f ms\n", ms(query));
    if (!read || read->size() != count) return 1;

    QWidget window;
    window.resize(1200, 800);
    ui::setRoot(&window);
    window.show();
    QCoreApplication::processEvents();

    // Open: the page reads the groups and the shown group's materials, fills the models
    // and paints the grid. Opened five times; the last page stays for what follows.
    TaskActivity* page = nullptr;
    std::vector<double> opens;
    for (int run = 0; run < 5; ++run) {
        delete page;
        QCoreApplication::processEvents();
        QElapsedTimer open;
        open.start();
        page = new TaskActivity(&window);
        page->resize(window.size());
        PaintWatch watch(page->gridView()->viewport());
        page->show();
        for (int i = 0; i < 1000 && !watch.painted; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        opens.push_back(ms(open));
        if (page->materialModel()->rowCount() != count || !watch.painted) {
            std::fputs("the page did not show the group\n", stderr);
            return 1;
        }
    }
    const double firstOpen = opens.front();
    std::sort(opens.begin(), opens.end());
    std::printf(
        "open page (query + model + first paint): first %.1f ms, median of 5 %.1f ms, worst %.1f "
        "ms (goal <= 150 ms)\n",
        firstOpen, opens[2], opens.back());

    // Scroll from top to bottom a screen at a time, letting covers arrive between
    // frames; each frame is one synchronous repaint of the grid.
    MaterialGridView* grid = page->gridView();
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
    if (qEnvironmentVariableIsSet("BENCH_FRAMES"))
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] > 20) std::printf("  slow frame %zu: %.1f ms\n", i, frames[i]);
    std::sort(frames.begin(), frames.end());
    std::printf(
        "scroll top to bottom: %zu frames, median %.2f ms, worst %.2f ms; covers fetched %d\n",
        frames.size(), frames[frames.size() / 2], frames.back(),
        CoverCache::instance()->networkRequestsStarted());

    QElapsedTimer reverse;
    reverse.start();
    page->state()->reverse();
    const double reverseMs = ms(reverse);
    const bool reversed = page->state()->materials().size() == count &&
                          page->state()->materials().first().createDate == -(1'700'000'000'000);
    std::printf("reverse %d materials: %.1f ms (goal <= 1000 ms)%s\n", count, reverseMs,
                reversed ? "" : " WRONG ORDER");
    std::printf("peak RSS with the page open: %.1f MB (goal <= 200 MB)\n", peakRssMb());
    CoverCache::instance()->cancelAll();
    delete page;
    return reversed ? 0 : 1;
}
