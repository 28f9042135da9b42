#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plugin_api/Codec.h"

namespace vidrake::plugin {
class HostRegistrar;
class PluginLibrary;
}  // namespace vidrake::plugin

// The application's side of its plug-ins: the registrar they register with, the
// libraries they live in, and method calls over their channels.
namespace pluginHost {

using vidrake::plugin::ReplyEnvelope;

// The file of the path-opener plug-in on this system
// (libpath_opener_plugin.so, path_opener_plugin.dll).
QString pathOpenerLibraryName();
inline constexpr const char* kPathOpenerExport = "PathOpenerPluginRegisterWithRegistrar";

// One registrar shared by all plug-ins and the libraries loaded into it. The
// plug-ins are destroyed with the host, before their libraries are released.
// Lives on the interface thread.
class PluginHost : public QObject {
public:
    explicit PluginHost(QObject* parent = nullptr);
    ~PluginHost() override;

    // Opens the library and calls its registration export. On failure logs
    // "错误:无法加载插件 <path>:<reason>" and returns false; nothing else changes.
    bool load(const QString& libraryPath, const char* exportName);

    // Sends a method call over the channel. `done` runs exactly once, before this
    // returns, with the plug-in's reply or an error (HostRegistrar's codes; the
    // code "unsupported argument" when `arguments` holds a type channels cannot
    // carry).
    void invokeMethod(const QString& channel, const QString& method, const QVariant& arguments,
                      const std::function<void(const ReplyEnvelope&)>& done);

    vidrake::plugin::HostRegistrar& registrar() { return *registrar_; }

private:
    // Declared first, released last: the registrar destroys plug-in objects whose
    // code lives in these libraries.
    std::vector<std::unique_ptr<vidrake::plugin::PluginLibrary>> libraries_;
    std::unique_ptr<vidrake::plugin::HostRegistrar> registrar_;
};

// Start-up: makes the application-wide host (a child of the QCoreApplication, so
// it goes with it) and loads the application's plug-ins from the application's
// own folder, or, installed, from <prefix>/lib/vidrake. A missing plug-in is
// logged and the application goes on. Calling it again does nothing.
void registerPlugins();

// The application-wide host; null before registerPlugins() and after the
// application object is gone.
PluginHost* appHost();

// The channel value of a Qt value: null, bool, int (32 bit), qlonglong / uint /
// qulonglong up to 2^63-1 (64 bit), double, QString (text), QByteArray (bytes),
// lists and string-keyed maps of these. nullopt for anything else.
std::optional<vidrake::plugin::Value> toValue(const QVariant& value);

}  // namespace pluginHost
