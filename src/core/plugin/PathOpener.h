#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "core/plugin/pluginHost.h"

// The application's end of the channel "path_opener": asks the path-opener
// plug-in to open a folder or file in the system's file manager.
class PathOpener {
public:
    static constexpr const char* kChannel = "path_opener";

    // Talks to `host`; without one, to the application-wide host of the moment
    // (pluginHost::appHost()).
    explicit PathOpener(pluginHost::PluginHost* host = nullptr);

    // Sends "browseFile" with the argument map (e.g. {"path": folder}). `done`
    // runs once, later, from the event loop (at once when there is no
    // QCoreApplication), with the plug-in's reply text, or nothing on an error,
    // the not-implemented reply, a reply that is not a text, or no plug-in.
    void browseFile(const QVariantMap& args, std::function<void(std::optional<QString>)> done);

private:
    pluginHost::PluginHost* currentHost() const;

    QPointer<pluginHost::PluginHost> host_;
    bool ownHost_;
};
