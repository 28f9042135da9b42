#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin_api/Codec.h"
#include "plugin_api/vidrake_plugin.h"

// The host side of the C interface: the registrar the application hands to its
// plug-ins. Standard library only. Not thread-safe: use it, and let plug-ins use
// it, on one thread (the application's interface thread).
namespace vidrake::plugin {

class HostRegistrar {
public:
    // Error codes the host itself gives a caller when the channel fails; a
    // plug-in's own errors arrive unchanged.
    static constexpr const char* kNoHandlerCode = "no handler";  // nobody listens
    static constexpr const char* kNoReplyCode = "no reply";      // handler returned silent
    static constexpr const char* kDuplicateReplyCode = "duplicate reply";
    static constexpr const char* kBadReplyCode = "bad reply";        // reply does not decode
    static constexpr const char* kBadCallCode = "unencodable call";  // call does not encode

    using ReplyCallback = std::function<void(const ReplyEnvelope& reply)>;

    struct MessageOutcome {
        enum class Status { Replied, NoHandler, NoReply, DuplicateReply };
        Status status = Status::NoHandler;
        Bytes reply;  // the answer when Replied
    };

    HostRegistrar();
    // Removes every handler, then destroys the adopted objects (the plug-ins and
    // the plug-in side's registrar objects), the most recently adopted first.
    ~HostRegistrar();
    HostRegistrar(const HostRegistrar&) = delete;
    HostRegistrar& operator=(const HostRegistrar&) = delete;

    // What plug-ins receive: valid as long as this object.
    VidrakePluginRegistrarRef handle() { return &abi_; }

    bool hasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }
    std::size_t adoptedCount() const { return adopted_.size(); }

    // Delivers raw bytes to the channel's handler and returns its one answer.
    MessageOutcome sendMessage(const std::string& channel, ByteView message);

    // Encodes the call, delivers it and decodes the answer. `done` runs exactly
    // once, before this returns: with the plug-in's reply, or with an error of
    // one of the codes above when there is no handler, no reply, more than one
    // reply, or a reply that does not decode.
    void sendMethodCall(const std::string& channel, const MethodCall& call,
                        const ReplyCallback& done);

private:
    struct Handler {
        VidrakeMessageHandler function;
        void* userData;
    };
    struct Adopted {
        void* object;
        VidrakeDestroyFunction destroy;
    };
    struct Pending {
        int replies = 0;
        Bytes bytes;
    };

    static int32_t setMessageHandler(void* context, const char* channel,
                                     VidrakeMessageHandler handler, void* userData) noexcept;
    static int32_t sendReply(void* context, VidrakeReplyId reply, const std::uint8_t* bytes,
                             std::size_t length) noexcept;
    static int32_t adoptObject(void* context, void* object,
                               VidrakeDestroyFunction destroy) noexcept;

    VidrakePluginRegistrar abi_{};
    std::map<std::string, Handler> handlers_;
    std::vector<Adopted> adopted_;
    std::map<VidrakeReplyId, Pending> pending_;
    VidrakeReplyId nextReply_ = 1;
    bool shuttingDown_ = false;
};

}  // namespace vidrake::plugin
