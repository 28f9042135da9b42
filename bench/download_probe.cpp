// Downloads one address into a folder with the application's download engine and
// exits: 0 on success, 1 on failure. Used by bench_download. The engine's settings
// come from the environment (VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS), as in the application;
// no services.ini is read.
//
//   download_probe URL FOLDER

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

#include "core/app/ServiceSettings.h"
#include "core/download/download.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_probe URL FOLDER\n");
        return 2;
    }
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));
    ServiceSettings::current() = ServiceSettings::load(QString());
    MaterialObject material;
    material.name = QStringLiteral("bench");
    material.url = QString::fromLocal8Bit(argv[1]);
    auto list = std::make_shared<QList<MaterialObject>>(QList<MaterialObject>{material});
    int rc = 1;
    download::download_materialObjects_videos(
        list, QString::fromLocal8Bit(argv[2]), [&rc](const std::optional<QString>& failure) {
            rc = failure ? 1 : 0;
            if (failure) std::fprintf(stderr, "%s\n", qPrintable(*failure));
            QCoreApplication::quit();
        });
    app.exec();
    return rc;
}
