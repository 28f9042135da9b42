/*
 * Loads plug-in libraries, registers them with one shared registrar and carries method calls to
 * them. At start-up registerPlugins creates the host, stores it in the AppContext, where appHost
 * finds it again, and loads the path-opener library. A call first has its Qt arguments turned into
 * channel values by toValue; only if that succeeds does it go to the registrar, which gets the
 * caller's callback directly.
 */
#include "core/plugin/pluginHost.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <limits>
#include <string>

#include "core/app/AppContext.h"
#include "plugin_api/host/HostRegistrar.h"
#include "plugin_api/host/PluginLibrary.h"

namespace pluginHost {

using vidrake::plugin::HostRegistrar;
using vidrake::plugin::MethodCall;
using vidrake::plugin::PluginLibrary;
using vidrake::plugin::Value;

namespace {

// The path-opener plug-in lies beside the executable in a build tree (and on
// Windows); an installed application keeps it in <libdir>/vidrake, found from the
// executable's folder by the relative path the build wrote in. A plug-in in neither
// place is reported at the first path.
QString pathOpenerLibraryPath() {
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QString beside = appDir.filePath(pathOpenerLibraryName());
    const QString installed = QDir::cleanPath(
        appDir.filePath(QStringLiteral(VIDRAKE_PLUGIN_INSTALL_DIR "/") + pathOpenerLibraryName()));
    // The installed path is chosen only when nothing lies beside the executable, so a build tree
    // uses its own plug-in even if another is installed.
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) return installed;
    return beside;
}

}  // namespace

QString pathOpenerLibraryName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("path_opener_plugin.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libpath_opener_plugin.dylib");
#else
    return QStringLiteral("libpath_opener_plugin.so");
#endif
}

PluginHost::PluginHost(QObject* parent)
    : QObject(parent), registrar_(std::make_unique<HostRegistrar>()) {}

// Spells out the order that the member declarations give as well, so it holds even if the fields
// are rearranged.
PluginHost::~PluginHost() {
    registrar_.reset();
    libraries_.clear();
}

bool PluginHost::load(const QString& libraryPath, const char* exportName) {
    const std::filesystem::path path(QDir::toNativeSeparators(libraryPath).toStdU16String());
    std::string why;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(path, &why);
    // The library is kept only once it has registered. If opening or registering fails, why holds
    // the reason and the local pointer releases the library on return.
    if (library && library->registerWith(exportName, registrar_->handle(), &why)) {
        qDebug().noquote() << QStringLiteral("已加载插件") << libraryPath;
        libraries_.push_back(std::move(library));
        return true;
    }
    qWarning().noquote() << QStringLiteral("错误:无法加载插件 %1:%2")
                                .arg(QDir::toNativeSeparators(libraryPath),
                                     QString::fromStdString(why));
    return false;
}

void PluginHost::invokeMethod(const QString& channel, const QString& method,
                              const QVariant& arguments,
                              const std::function<void(const ReplyEnvelope&)>& done) {
    std::optional<Value> value = toValue(arguments);
    if (!value) {
        // Nothing reaches the registrar in this case, so the callback has to be called here to
        // keep the promise of exactly one reply.
        done(ReplyEnvelope::error("unsupported argument",
                                  "the arguments hold a type channels cannot carry"));
        return;
    }
    MethodCall call{method.toStdString(), std::move(*value)};
    registrar_->sendMethodCall(channel.toStdString(), call, done);
}

void registerPlugins() {
    if (appHost()) return;
    auto* host = new PluginHost(QCoreApplication::instance());
    // The host is stored before loading and stays there if loading fails. A second call then
    // returns at the check above and does not try the library again.
    AppContext::current().plugins = host;
    host->load(pathOpenerLibraryPath(), kPathOpenerExport);
}

PluginHost* appHost() {
    return static_cast<PluginHost*>(AppContext::current().plugins.data());
}

// Converts by the variant's type and calls itself for the items of lists and maps. One item that
// cannot be carried makes the whole value fail, so a receiver never gets a list or map with gaps.
std::optional<Value> toValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return Value();
        case QMetaType::Bool:
            return Value(value.toBool());
        case QMetaType::Int:
            return Value(static_cast<std::int32_t>(value.toInt()));
        case QMetaType::UInt:
        case QMetaType::LongLong:
            // An unsigned int needs the 64-bit form: 4294967295 does not fit a signed 32-bit
            // integer.
            return Value(static_cast<std::int64_t>(value.toLongLong()));
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // 9223372036854775807 still passes; one more would turn negative in the cast below, so
            // it is refused.
            if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return Value(static_cast<std::int64_t>(u));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return Value(value.toDouble());
        case QMetaType::QString:
            return Value(value.toString().toStdString());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return Value(Value::Bytes(bytes.begin(), bytes.end()));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            Value::List list;
            for (const QVariant& item : value.toList()) {
                std::optional<Value> v = toValue(item);
                if (!v) return std::nullopt;
                list.push_back(std::move(*v));
            }
            return Value(std::move(list));
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            Value::Map map;
            // A hash is turned into a map as well, so its entries are visited in key order.
            const QVariantMap entries = value.toMap();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                std::optional<Value> v = toValue(it.value());
                if (!v) return std::nullopt;
                map.insert_or_assign(Value(it.key().toStdString()), std::move(*v));
            }
            return Value(std::move(map));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace pluginHost
