#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace testenv {
namespace {
std::unique_ptr<QTemporaryDir>& root() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
void setPath(const char* name, const QString& path) {
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}
}  // namespace

QSettings& storedPreferences() {
    static QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vidrake"),
                           QStringLiteral("Vidrake"));
    return store;
}

void prepare() {
    root() =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vidrake-test-XXXXXX"));
    if (!root()->isValid()) std::abort();
    const QString base = root()->path();
    setPath("HOME", base + QStringLiteral("/home"));
    setPath("XDG_CONFIG_HOME", base + QStringLiteral("/home/.config"));
    setPath("XDG_DATA_HOME", base + QStringLiteral("/home/.local/share"));
    setPath("XDG_CACHE_HOME", base + QStringLiteral("/home/.cache"));
    setPath("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No setting of ours leaks in from the machine running the tests, whatever its name.
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names)
        if (name.startsWith(QLatin1String("VIDRAKE_"))) qunsetenv(name.toLocal8Bit().constData());
    // Nor does the machine's proxy: the test servers are all on this computer, and a test
    // that wants a proxy chooses its own.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

QString home() {
    return root()->path() + QStringLiteral("/home");
}
QString documentsDir() {
    return home() + QStringLiteral("/Documents");
}

}  // namespace testenv
