/*
 * Implements the host end of the C interface: a table of functions the plug-in calls, and the
 * sending of messages to the handlers it installs. A method call is encoded, filed as a pending
 * entry under a new id and given to the handler, which must answer through sendReply before it
 * returns; the entry then decides the outcome. The callbacks and the senders share the handler,
 * pending and adopted collections and take no lock here, so calls on one registrar must not
 * overlap between threads.
 */
#include "plugin_api/host/HostRegistrar.h"

#include <cstring>
#include <new>

namespace vidrake::plugin {

HostRegistrar::HostRegistrar() {
    abi_.abi_version = VIDRAKE_PLUGIN_ABI_VERSION;
    abi_.struct_size = sizeof(VidrakePluginRegistrar);
    // Each callback casts this pointer back to the registrar, which must therefore stay at one
    // address while a plug-in can use the table.
    abi_.host_context = this;
    abi_.set_message_handler = &HostRegistrar::setMessageHandler;
    abi_.send_reply = &HostRegistrar::sendReply;
    abi_.adopt_object = &HostRegistrar::adoptObject;
}

HostRegistrar::~HostRegistrar() {
    // Set first because the destroy functions below may call back into the table: new handlers and
    // adoptions are refused from here on, so the loop over adopted_ comes to an end.
    shuttingDown_ = true;
    handlers_.clear();
    while (!adopted_.empty()) {
        const Adopted last = adopted_.back();
        // Removed before its destroy function runs, so a call back from there never finds a
        // half-destroyed entry in the list.
        adopted_.pop_back();
        last.destroy(last.object);
    }
}

int32_t HostRegistrar::setMessageHandler(void* context, const char* channel,
                                         VidrakeMessageHandler handler, void* userData) noexcept {
    auto* self = static_cast<HostRegistrar*>(context);
    if (!self || !channel) return VIDRAKE_PLUGIN_INVALID_ARGUMENT;
    const std::string_view name(channel, std::strlen(channel));
    if (name.empty() || !isValidUtf8(name)) return VIDRAKE_PLUGIN_INVALID_ARGUMENT;
    try {
        if (!handler) {
            // Accepted during shutdown as well, so an object being destroyed can still remove its
            // handlers. A channel without a handler also gives OK.
            self->handlers_.erase(std::string(name));
            return VIDRAKE_PLUGIN_OK;
        }
        if (self->shuttingDown_) return VIDRAKE_PLUGIN_SHUTTING_DOWN;
        self->handlers_[std::string(name)] = Handler{handler, userData};
        return VIDRAKE_PLUGIN_OK;
    } catch (const std::bad_alloc&) {
        return VIDRAKE_PLUGIN_OUT_OF_MEMORY;
    }
}

int32_t HostRegistrar::sendReply(void* context, VidrakeReplyId reply, const std::uint8_t* bytes,
                                 std::size_t length) noexcept {
    auto* self = static_cast<HostRegistrar*>(context);
    if (!self || (!bytes && length != 0)) return VIDRAKE_PLUGIN_INVALID_ARGUMENT;
    auto it = self->pending_.find(reply);
    // An entry lasts only as long as its sendMessage call, so an answer sent after the handler has
    // returned ends here.
    if (it == self->pending_.end()) return VIDRAKE_PLUGIN_UNKNOWN_REPLY;
    Pending& pending = it->second;
    // The count keeps rising on refused answers because sendMessage reads it: after two sends it
    // is 2, and the outcome is DuplicateReply even though the first answer was stored.
    if (++pending.replies > 1) return VIDRAKE_PLUGIN_ALREADY_ANSWERED;
    try {
        pending.bytes.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        // Lets the plug-in try again as if for the first time; if it does not, sendMessage sees 0
        // and reports NoReply.
        pending.replies = 0;
        return VIDRAKE_PLUGIN_OUT_OF_MEMORY;
    }
    return VIDRAKE_PLUGIN_OK;
}

// After OK the registrar's destructor calls destroy on the object once. On any other status
// nothing was recorded, and the object stays with the caller.
int32_t HostRegistrar::adoptObject(void* context, void* object,
                                   VidrakeDestroyFunction destroy) noexcept {
    auto* self = static_cast<HostRegistrar*>(context);
    if (!self || !object || !destroy) return VIDRAKE_PLUGIN_INVALID_ARGUMENT;
    if (self->shuttingDown_) return VIDRAKE_PLUGIN_SHUTTING_DOWN;
    try {
        self->adopted_.push_back(Adopted{object, destroy});
    } catch (const std::bad_alloc&) {
        return VIDRAKE_PLUGIN_OUT_OF_MEMORY;
    }
    return VIDRAKE_PLUGIN_OK;
}

HostRegistrar::MessageOutcome HostRegistrar::sendMessage(const std::string& channel,
                                                         ByteView message) {
    MessageOutcome outcome;
    const auto found = handlers_.find(channel);
    if (found == handlers_.end() || shuttingDown_) {
        outcome.status = MessageOutcome::Status::NoHandler;
        return outcome;
    }
    // Copied: the handler may replace or remove itself while it runs.
    const Handler handler = found->second;
    // A handler may send further messages while it runs; separate ids keep the nested answers
    // apart.
    const VidrakeReplyId id = nextReply_++;
    pending_.emplace(id, Pending{});
    handler.function(handler.userData, message.data(), message.size(), id);
    // Looked up afresh, since nested messages may have added and erased entries meanwhile. Each
    // erases only its own id, so this one is still present.
    const auto it = pending_.find(id);
    Pending pending = std::move(it->second);
    pending_.erase(it);
    if (pending.replies == 0) {
        outcome.status = MessageOutcome::Status::NoReply;
    } else if (pending.replies > 1) {
        outcome.status = MessageOutcome::Status::DuplicateReply;
    } else {
        outcome.status = MessageOutcome::Status::Replied;
        outcome.reply = std::move(pending.bytes);
    }
    return outcome;
}

// Runs done before returning, with either the decoded reply or an error envelope built here, so a
// caller sees transport failures and plug-in errors in the same form.
void HostRegistrar::sendMethodCall(const std::string& channel, const MethodCall& call,
                                   const ReplyCallback& done) {
    std::string why;
    const std::optional<Bytes> message = encodeMethodCall(call, &why);
    if (!message) {
        done(ReplyEnvelope::error(kBadCallCode, why));
        return;
    }
    const MessageOutcome outcome = sendMessage(channel, *message);
    switch (outcome.status) {
        case MessageOutcome::Status::NoHandler:
            done(ReplyEnvelope::error(kNoHandlerCode, "nothing handles the channel " + channel));
            return;
        case MessageOutcome::Status::NoReply:
            done(ReplyEnvelope::error(kNoReplyCode, "the plug-in did not answer " + call.method));
            return;
        case MessageOutcome::Status::DuplicateReply:
            done(ReplyEnvelope::error(kDuplicateReplyCode,
                                      "the plug-in answered " + call.method + " more than once"));
            return;
        case MessageOutcome::Status::Replied:
            break;
    }
    // The plug-in's bytes are unchecked until now. An empty answer, for example, counts as Replied
    // but holds no envelope, and so becomes kBadReplyCode.
    std::optional<ReplyEnvelope> reply = decodeReply(outcome.reply, &why);
    if (!reply) {
        done(ReplyEnvelope::error(kBadReplyCode, why));
        return;
    }
    done(*reply);
}

}  // namespace vidrake::plugin
