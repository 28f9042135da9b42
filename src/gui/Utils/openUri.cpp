/*
 * Hands web addresses to a replaceable launcher and falls back to the clipboard when the address
 * is unusable or the launcher refuses it.
 */
#include "gui/Utils/openUri.h"

#include <QDesktopServices>

#include <utility>

#include "gui/Utils/Overlay.h"
#include "gui/Utils/clipboard.h"

namespace openUri {
namespace {

bool systemLauncher(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

Launcher& launcher() {
    static Launcher current = systemLauncher;
    return current;
}

}  // namespace

Launcher setLauncher(Launcher next) {
    if (!next) next = systemLauncher;
    return std::exchange(launcher(), std::move(next));
}

void openUrl(const QString& url) {
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    // An address the launcher cannot even parse is one it cannot open.
    if (address.isValid() && !address.isRelative() && launcher()(address)) return;
    // The text is copied as it was given, untrimmed; clipboard::set shows its own toast before the
    // one below.
    clipboard::set(url);
    toast::show(QStringLiteral("已复制网址,请到浏览器粘贴打开网址链接"));
}

}  // namespace openUri
