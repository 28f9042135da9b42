/*
 * Turns the raw messages of a channel into method calls, and answers back into bytes. The
 * installed handler decodes a message and passes the call on with a MethodResult, whose sink
 * encodes the envelope and sends it through the BinaryReply.
 */
#include "plugin_api/client/MethodChannel.h"

namespace vidrake::plugin {

MethodResult::~MethodResult() {
    if (!replied_) {
        try {
            reply(ReplyEnvelope::error(kNoReplyCode, "the plug-in did not answer the call"));
        } catch (...) {
            // Nothing may leave a destructor; the host reports "no reply" itself.
        }
    }
}

void MethodResult::success(Value result) {
    reply(ReplyEnvelope::success(std::move(result)));
}

void MethodResult::error(std::string code, std::string message, Value details) {
    reply(ReplyEnvelope::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() {
    reply(ReplyEnvelope::notImplemented());
}

void MethodResult::reply(const ReplyEnvelope& envelope) {
    if (replied_) return;
    // Set before the sink runs: if the sink throws, the destructor does not try a second answer.
    replied_ = true;
    if (sink_) sink_(envelope);
}

bool MethodChannel::setMethodCallHandler(Handler handler) {
    if (!handler) return messenger_->setMessageHandler(name_, nullptr);
    return messenger_->setMessageHandler(
        name_, [handler = std::move(handler)](ByteView message, const BinaryReply& reply) {
            // Holds its own copy of reply, since the MethodResult may outlive this invocation and
            // the reference with it.
            auto send = [reply](const ReplyEnvelope& envelope) {
                std::string why;
                std::optional<Bytes> bytes = encodeReply(envelope, &why);
                if (!bytes) {
                    // The substitute carries the reason and null details, none of the values that
                    // failed to encode. If it fails too, nothing is sent.
                    bytes = encodeReply(ReplyEnvelope::error(kUnencodableReplyCode, why));
                }
                if (bytes) reply.send(*bytes);
            };
            std::string why;
            std::optional<MethodCall> call = decodeMethodCall(message, &why);
            if (!call) {
                send(ReplyEnvelope::error(kMalformedCallCode, why));
                return;
            }
            handler(*call, std::make_unique<MethodResult>(send));
        });
}

}  // namespace vidrake::plugin
