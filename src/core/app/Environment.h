#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace global {

enum class Platform { Android, Ios, MacOs, Windows, Fuchsia, Linux, Other };
Platform currentPlatform();
std::optional<QString> platformLabel(Platform platform);

// The system the application runs on: its platform and the operating system's
// version text (on Windows 7 it contains "Windows 7").
struct SystemInfo {
    Platform platform = Platform::Other;
    QString versionText;
    static SystemInfo native();
};

// What the application takes from the world around it: the clock, the facts of the
// system, the launching of web addresses and the end of the process. The one place
// tests replace them (assign a member of environment(); resetForTests() brings back
// the real ones).
struct Environment {
    // Milliseconds since the epoch.
    std::function<qint64()> now;
    std::function<SystemInfo()> system;
    // This computer's name on the network (QSysInfo::machineHostName), "" when unknown.
    std::function<QString()> hostName;
    // Hands a web address to a program that opens it; true when one took it. Empty:
    // the interface's own launcher (the system's browser).
    std::function<bool(const QUrl&)> launch;
    // Ends the application's event loop with `code`.
    std::function<void(int code)> exit;

    // The real clock, system, host name and exit; no launcher of its own.
    static Environment native();
};

// The application's environment (a member of AppContext).
Environment& environment();

}  // namespace global
