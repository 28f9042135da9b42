#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_api/Codec.h"
#include "plugin_api/client/Plugin.h"
#include "plugin_api/vidrake_plugin.h"

// The plug-in side of the C interface: C++ objects over the registrar handle the
// host passes to a plug-in's registration export.
namespace vidrake::plugin {

namespace detail {
struct Connection;
}

// Answers one incoming message. Copies are cheap and refer to the same message.
// The host accepts one answer, sent before the message handler returns; sending
// after the registrar has gone does nothing.
class BinaryReply {
public:
    // False when the host refused the answer or the registrar has gone.
    bool send(ByteView bytes) const;

private:
    friend struct detail::Connection;
    BinaryReply(std::weak_ptr<detail::Connection> connection, VidrakeReplyId id)
        : connection_(std::move(connection)), id_(id) {}

    std::weak_ptr<detail::Connection> connection_;
    VidrakeReplyId id_;
};

// Named channels of raw messages between the host and this plug-in library.
class BinaryMessenger {
public:
    using Handler = std::function<void(ByteView message, const BinaryReply& reply)>;

    // Installs the handler for the channel, replacing any earlier one; an empty
    // handler removes it. False when the host refuses (e.g. a name that is not
    // UTF-8, or a registrar that is being destroyed).
    bool setMessageHandler(const std::string& channel, Handler handler);

private:
    friend class PluginRegistrar;
    explicit BinaryMessenger(VidrakePluginRegistrarRef registrar);

    std::shared_ptr<detail::Connection> connection_;
};

// One per registrar handle. Owns the plug-ins added to it and the messenger.
class PluginRegistrar {
public:
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    BinaryMessenger* messenger() { return &messenger_; }
    VidrakePluginRegistrarRef handle() const { return handle_; }

    // The registrar owns the plug-in from now on and destroys it when the host
    // destroys the registrar (plug-ins in the reverse order of their adding).
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    friend class PluginRegistrarManager;
    explicit PluginRegistrar(VidrakePluginRegistrarRef handle);

    VidrakePluginRegistrarRef handle_;
    BinaryMessenger messenger_;  // destroyed after the plug-ins
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Keeps the registrar object of every handle this library has been given. The
// first request for a handle makes its object and hands it to the host
// (adopt_object); when the host destroys its registrar it destroys that object,
// and with it the plug-ins, and the manager forgets the handle.
class PluginRegistrarManager {
public:
    static PluginRegistrarManager& instance();

    // The registrar object for the handle, made on first use. Null when the
    // handle is null, speaks another interface version, or the host refuses it.
    PluginRegistrar* registrarFor(VidrakePluginRegistrarRef handle);

    std::size_t registrarCount() const;

private:
    PluginRegistrarManager() = default;
    static void hostDestroysRegistrar(void* registrar);

    mutable std::mutex mutex_;
    std::map<VidrakePluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace vidrake::plugin
