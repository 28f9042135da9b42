#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

#include "core/app/AppContext.h"
#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/net/proxy.h"
#include "core/parse/localResolver.h"
#include "core/plugin/pluginHost.h"
#include "gui/kit/ui.h"
#include "gui/media/player.h"
#include "gui/pages/MyApp.h"

namespace {

// For the start-up benchmark: prints "first-paint" on standard output once the
// window has painted, and optionally quits then.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QWidget* window, bool quit) : QObject(window), m_quit(quit) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Report after this paint has been delivered.
            QTimer::singleShot(0, this, [this] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                if (m_quit) quitOnceStarted();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The database opens after the first paint; a first start still leaves it made
    // (or, while another program holds it, gives up after two seconds).
    void quitOnceStarted() {
        auto* poll = new QTimer(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        connect(poll, &QTimer::timeout, this, [poll, clock] {
            if (!global::db && clock->elapsed() < 2000) return;
            poll->stop();
            delete clock;
            QCoreApplication::quit();
        });
        poll->start(10);
    }

    bool m_quit;
    bool m_seen = false;
};

// Runs `work` once `window` has painted for the first time (queued after that paint),
// or after `latestMs` when no paint comes (a window never shown).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, std::function<void()> work, int latestMs)
        : QObject(window), m_work(std::move(work)) {
        window->installEventFilter(this);
        QTimer::singleShot(latestMs, this, &AfterFirstPaint::run);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_work)
            QTimer::singleShot(0, this, &AfterFirstPaint::run);
        return QObject::eventFilter(watched, event);
    }

private:
    void run() {
        if (!m_work) return;
        parent()->removeEventFilter(this);
        std::exchange(m_work, nullptr)();
    }

    std::function<void()> m_work;
};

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
    const QCommandLineOption paintOption(
        QStringLiteral("report-first-paint"),
        QStringLiteral("窗口首次绘制后在标准输出打印 first-paint"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after-first-paint"),
                                        QStringLiteral("窗口首次绘制后退出"));
    parser.addOption(configOption);
    parser.addOption(paintOption);
    parser.addOption(quitOption);
    parser.process(app);

    const QString configFile =
        parser.isSet(configOption) ? parser.value(configOption) : ServiceSettings::defaultFile();
    // The application context: the service settings, the real environment and (below)
    // the plug-in host; the start-up tasks the window starts add the preferences and
    // the database.
    AppContext& context = AppContext::current();
    context.services = ServiceSettings::load(configFile);
    context.servicesFile = configFile;
    // Every request, and yt-dlp, go through the proxy chosen (taken up with the first
    // request: nothing of the network starts before the window).
    net::useProxy(context.services.proxyChoice());
    context.environment = global::Environment::native();
    qInfo().noquote() << QStringLiteral("服务设置文件:") + configFile
                      << (QFileInfo::exists(configFile) ? QString() : QStringLiteral("(不存在)"));

    // The player library starts at the first preview, once for the whole process; a
    // failure only costs the preview.
    player::startOnFirstUse();
    ui::applyLook(app);
    // Matches the installed desktop entry, so the desktop shows its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vidrake.Vidrake"));

    MyApp root;
    // The plug-ins load after the window has shown (nothing can ask them before), and
    // the icon is decoded then: the window manager takes it when it comes.
    new AfterFirstPaint(
        &root,
        [] {
            QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app.png")));
            pluginHost::registerPlugins();
        },
        1000);
    // Made last: the newest filter sees the paint first, so the report is queued ahead
    // of the work that waits for the first paint and tells when the window painted.
    if (parser.isSet(paintOption) || parser.isSet(quitOption))
        new FirstPaintProbe(&root, parser.isSet(quitOption));
    root.show();
    const int rc = app.exec();
    localResolver::killAll();  // a resolution still running ends with the window
    player::release();
    return rc;
}
