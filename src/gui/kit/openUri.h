#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace openUri {

// Opens the web address in the system's browser. When the system cannot open it (it
// refuses the address, or its launcher fails later, as xdg-open does when no browser
// is registered), the address goes to the clipboard and a toast asks the user to
// paste it into a browser. Returns at once.
void openUrl(const QString& url);

// What opens an address in place of the system's launcher: true when it was handed
// to a program that opens it.
using Launcher = std::function<bool(const QUrl&)>;
// Replaces the launcher and returns the one it replaces (empty for the system's); an
// empty function brings back the system's.
Launcher setLauncher(Launcher launcher);

}  // namespace openUri
