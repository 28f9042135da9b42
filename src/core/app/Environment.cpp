/*
 * Supplies the real environment: the platform picked at compile time, its label, and functions
 * that read the clock, the system and the host name or end the event loop. They are held as
 * std::function members, so a member that is replaced takes effect at the next call.
 */
#include "core/app/Environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>

namespace global {

Platform currentPlatform() {
#if defined(Q_OS_ANDROID)
    // Tested before Linux because Qt defines Q_OS_LINUX on Android too.
    return Platform::Android;
#elif defined(Q_OS_IOS)
    return Platform::Ios;
#elif defined(Q_OS_MACOS)
    return Platform::MacOs;
#elif defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_FUCHSIA)
    return Platform::Fuchsia;
#elif defined(Q_OS_LINUX)
    return Platform::Linux;
#else
    return Platform::Other;
#endif
}

std::optional<QString> platformLabel(Platform platform) {
    switch (platform) {
        case Platform::Android:
            return QStringLiteral("Android,安卓手机");
        case Platform::Ios:
            return QStringLiteral("Ios,苹果手机");
        case Platform::MacOs:
            return QStringLiteral("MacOS,苹果电脑");
        case Platform::Windows:
            return QStringLiteral("Windows,Windows电脑");
        case Platform::Fuchsia:
            return QStringLiteral("Fuchsia,谷歌电脑");
        case Platform::Linux:
            return QStringLiteral("Linux,Linux电脑");
        case Platform::Other:
            // Other has no label, so it leaves the switch and yields nullopt.
            break;
    }
    return std::nullopt;
}

SystemInfo SystemInfo::native() {
    // Queried once per process; later calls copy the stored value.
    static const SystemInfo info{currentPlatform(), QSysInfo::prettyProductName()};
    return info;
}

Environment Environment::native() {
    Environment env;
    env.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    env.system = [] { return SystemInfo::native(); };
    env.hostName = [] { return QSysInfo::machineHostName(); };
    env.exit = [](int code) { QCoreApplication::exit(code); };
    return env;
}

}  // namespace global
