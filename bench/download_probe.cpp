// Downloads one address, or a batch of them one after another as the application
// fetches a group's videos, into a folder with the application's download engine and
// exits: 0 when every file arrived, 1 on a failure. Used by bench_download. The engine's settings
// come from the environment (VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS), as in the application;
// no services.ini is read. With --parallel N the batch runs as the task-groups page's
// batch download does with [download] parallel = N (N files at once).
//
//   download_probe [--parallel N] URL [URL...] FOLDER

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cstdio>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/download/download.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int first = 1;
    int parallel = 0;
    if (argc > 2 && QByteArray(argv[1]) == "--parallel") {
        parallel = std::max(1, QByteArray(argv[2]).toInt());
        first = 3;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: download_probe [--parallel N] URL [URL...] FOLDER\n");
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
    int rc = 1;
    if (parallel > 0) {
        ServiceSettings::current().downloadParallel = parallel;
        global::defaultDir = folder;
        download::download_selected(list, [&rc](const download::BatchResult& result) {
            rc = result.failed == 0 && !result.stopped ? 0 : 1;
            QCoreApplication::quit();
        });
    } else {
        download::download_materialObjects_videos(
            list, folder, [&rc](const std::optional<QString>& failure) {
                rc = failure ? 1 : 0;
                if (failure) std::fprintf(stderr, "%s\n", qPrintable(*failure));
                QCoreApplication::quit();
            });
    }
    app.exec();
    return rc;
}
