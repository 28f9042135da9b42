#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugin_api/Codec.h"
#include "plugin_api/client/PluginRegistrar.h"

namespace vidrake::plugin {

// The answer to one method call. The first of success, error or not-implemented
// is sent; any later one is ignored. A result destroyed without an answer sends
// the error kNoReplyCode, so the caller never waits for an answer that cannot
// come (this also covers a handler that throws or forgets to answer).
class MethodResult {
public:
    using Sink = std::function<void(const ReplyEnvelope&)>;
    static constexpr const char* kNoReplyCode = "no reply";

    explicit MethodResult(Sink sink) : sink_(std::move(sink)) {}
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(Value result = Value());
    void error(std::string code, std::string message = {}, Value details = Value());
    void notImplemented();

    bool hasReplied() const { return replied_; }

private:
    void reply(const ReplyEnvelope& envelope);

    Sink sink_;
    bool replied_ = false;
};

// A named channel of method calls in the standard method encoding (Codec.h).
// The channel object need not be kept: the handler stays installed on the
// messenger until it is replaced or the registrar goes away.
class MethodChannel {
public:
    using Handler =
        std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
    // Error code of the reply to bytes that are not a method call.
    static constexpr const char* kMalformedCallCode = "malformed call";
    // Error code sent instead of a reply whose values cannot be encoded.
    static constexpr const char* kUnencodableReplyCode = "unencodable reply";

    MethodChannel(BinaryMessenger* messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}

    // An empty handler removes the channel's handler. False when the host refuses.
    bool setMethodCallHandler(Handler handler);

private:
    BinaryMessenger* messenger_;
    std::string name_;
};

}  // namespace vidrake::plugin
