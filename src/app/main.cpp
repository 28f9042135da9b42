#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QFileInfo>

#include <vlc/vlc.h>

#include "core/ServiceSettings.h"
#include "gui/MyApp.h"

namespace {

// The player library is started once for the whole process; a failure only costs
// the preview.
libvlc_instance_t* initPlayer() {
    const char* const args[] = {"--no-xlib", "--no-video-title-show", "--no-stats", "--quiet"};
    libvlc_instance_t* vlc = libvlc_new(static_cast<int>(std::size(args)), args);
    if (!vlc) {
        const char* why = libvlc_errmsg();
        qWarning().noquote() << QStringLiteral("错误:视频播放器初始化失败")
                             << (why ? QString::fromUtf8(why) : QString());
    }
    return vlc;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vidrake"));
    QApplication::setApplicationName(QStringLiteral("Vidrake"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vidrake 短视频解析与收藏"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("读取服务设置的文件 (services.ini)"),
                                          QStringLiteral("FILE"));
    parser.addOption(configOption);
    parser.process(app);

    const QString configFile =
        parser.isSet(configOption) ? parser.value(configOption) : ServiceSettings::defaultFile();
    ServiceSettings::current() = ServiceSettings::load(configFile);
    qInfo().noquote() << QStringLiteral("服务设置文件:") + configFile
                      << (QFileInfo::exists(configFile) ? QString() : QStringLiteral("(不存在)"));

    libvlc_instance_t* player = initPlayer();

    MyApp root;
    root.show();
    const int rc = app.exec();
    if (player) libvlc_release(player);
    return rc;
}
