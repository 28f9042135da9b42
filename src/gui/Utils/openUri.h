#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace openUri {

// Opens the web address in the system's browser. When the system cannot open it, the
// address goes to the clipboard and a toast asks the user to paste it into a browser.
// Returns at once.
void openUrl(const QString& url);

// What opens an address: true when it was handed to a program that opens it. The
// default is the system's URL launcher (QDesktopServices).
using Launcher = std::function<bool(const QUrl&)>;
// Replaces the launcher and returns the one it replaces; an empty function brings
// back the system's.
Launcher setLauncher(Launcher launcher);

}  // namespace openUri
