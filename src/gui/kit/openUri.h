#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace openUri {

// Opens the web address in the system's browser. When the system cannot open it (it
// refuses the address, or its launcher fails later, as xdg-open does when no browser
// is registered), the address goes to the clipboard and a toast asks the user to
// paste it into a browser. Returns at once. The environment's launcher, when it has
// one (global::Environment::launch), takes the place of the system's.
void openUrl(const QString& url);

}  // namespace openUri
