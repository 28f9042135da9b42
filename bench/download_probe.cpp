// Downloads one address, or a batch of them one after another as the application
// fetches a group's videos, into a folder with the application's download engine and
// exits: 0 when every file arrived, 1 on a failure. Used by bench_download. The engine's settings
// come from the environment (VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS), as in the application;
// no services.ini is read. With --parallel N the batch runs as the task-groups page's
// batch download does with [download] parallel = N (N files at once).
//
// While the download runs, a 1 ms timer (Qt::PreciseTimer) ticks on the main thread, the
// application's interface thread; the longest time between two ticks, from the start of
// the download to its end, tells how long the interface would have gone unanswered. It
// is written in milliseconds into the file given with --ui-gap, or else to stderr as one
// line "ui-gap-ms 3.2".
//
//   download_probe [--parallel N] [--ui-gap FILE] URL [URL...] FOLDER

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/download/download.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int first = 1;
    int parallel = 0;
    QString gapFile;
    // The options come first, each with its value.
    while (first + 1 < argc) {
        const QByteArray option(argv[first]);
        if (option == "--parallel")
            parallel = std::max(1, QByteArray(argv[first + 1]).toInt());
        else if (option == "--ui-gap")
            gapFile = QString::fromLocal8Bit(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: download_probe [--parallel N] [--ui-gap FILE] URL [URL...] FOLDER\n");
        return 2;
    }
    // Warnings and worse only: the engine's log line per file stays out of the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    ServiceSettings::current() = ServiceSettings::load(QString());
    auto list = std::make_shared<QList<MaterialObject>>();
    for (int i = first; i < argc - 1; ++i) {
        MaterialObject material;
        material.name = QStringLiteral("bench%1").arg(i);
        material.url = QString::fromLocal8Bit(argv[i]);
        list->append(material);
    }
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);

    // The interface thread's longest gap between two ticks; the end of the download closes
    // the last one.
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    const auto tick = [&clock, &lastTickNs, &longestGapNs] {
        const qint64 now = clock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTickNs);
        lastTickNs = now;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    const auto finish = [&ticker, &tick] {
        if (!ticker.isActive()) return;
        tick();
        ticker.stop();
        QCoreApplication::quit();
    };
    clock.start();
    ticker.start();

    int rc = 1;
    if (parallel > 0) {
        ServiceSettings::current().downloadParallel = parallel;
        global::defaultDir = folder;
        download::download_selected(list, [&rc, &finish](const download::BatchResult& result) {
            rc = result.failed == 0 && !result.stopped ? 0 : 1;
            finish();
        });
    } else {
        download::download_materialObjects_videos(
            list, folder, [&rc, &finish](const std::optional<QString>& failure) {
                rc = failure ? 1 : 0;
                if (failure) std::fprintf(stderr, "%s\n", qPrintable(*failure));
                finish();
            });
    }
    if (ticker.isActive()) app.exec();  // not when the engine ended before returning

    const double gapMs = double(longestGapNs) / 1e6;
    if (gapFile.isEmpty()) {
        std::fprintf(stderr, "ui-gap-ms %.1f\n", gapMs);
    } else {
        QFile out(gapFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(QByteArray::number(gapMs, 'f', 3) + '\n') < 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(gapFile));
    }
    return rc;
}
