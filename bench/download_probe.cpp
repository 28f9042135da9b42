// Downloads one address, or a batch of them one after another as the application
// fetches a group's videos, into a folder with the application's download engine and
// exits: 0 when every file arrived, 1 on a failure. Used by bench_download. The engine's settings
// come from the environment (VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS), as in the application;
// no services.ini is read.
//
//   download_probe URL [URL...] FOLDER

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

#include "core/app/ServiceSettings.h"
#include "core/download/download.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_probe URL [URL...] FOLDER\n");
        return 2;
    }
    // Warnings and worse only: the engine's log line per file stays out of the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    ServiceSettings::current() = ServiceSettings::load(QString());
    auto list = std::make_shared<QList<MaterialObject>>();
    for (int i = 1; i < argc - 1; ++i) {
        MaterialObject material;
        material.name = QStringLiteral("bench%1").arg(i);
        material.url = QString::fromLocal8Bit(argv[i]);
        list->append(material);
    }
    int rc = 1;
    download::download_materialObjects_videos(
        list, QString::fromLocal8Bit(argv[argc - 1]), [&rc](const std::optional<QString>& failure) {
            rc = failure ? 1 : 0;
            if (failure) std::fprintf(stderr, "%s\n", qPrintable(*failure));
            QCoreApplication::quit();
        });
    app.exec();
    return rc;
}
