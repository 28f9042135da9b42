#include "gui/kit/openUri.h"

#include <QDebug>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

#include "core/app/Environment.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/clipboard.h"

namespace openUri {
namespace {

void copyInstead(const QString& url) {
    clipboard::set(url);
    toast::show(QStringLiteral("已复制网址,请到浏览器粘贴打开网址链接"));
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
// Qt hands web addresses to xdg-open and counts its start as success; but xdg-open
// that finds no browser exits with an error a moment later. Started here, its exit
// says whether the address was opened. It may run the browser in the foreground, so
// the process object is never tied to a window: it lives until xdg-open exits.
bool startXdgOpen(const QUrl& url, std::function<void()> failed) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) return false;
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto reported = std::make_shared<bool>(false);
    auto fail = [failed = std::move(failed), reported](const QString& why) {
        if (std::exchange(*reported, true)) return;
        qWarning().noquote() << QStringLiteral("无法打开网址:") + why;
        failed();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             fail(QStringLiteral("xdg-open 结束码 %1").arg(code));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         fail(QStringLiteral("xdg-open 无法启动"));
                         process->deleteLater();
                     });
    process->start();
    return true;
}
#endif

// The system's URL launcher. `failed` runs when the address could not be opened, at
// once or once the launcher has said so.
void systemLaunch(const QUrl& url, std::function<void()> failed) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
    const QString scheme = url.scheme();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        startXdgOpen(url, failed))
        return;
#endif
    if (!QDesktopServices::openUrl(url)) failed();
}

}  // namespace

void openUrl(const QString& url) {
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    // An address the launcher cannot even parse is one it cannot open.
    if (!address.isValid() || address.isRelative()) return copyInstead(url);
    if (const auto& launcher = global::environment().launch) {
        if (!launcher(address)) copyInstead(url);
        return;
    }
    systemLaunch(address, [url] { copyInstead(url); });
}

}  // namespace openUri
