#include "plugin_api/client/PluginRegistrar.h"

namespace vidrake::plugin {

namespace detail {

// What the messenger shares with its replies: the host's registrar and the
// installed handlers. Replies hold it weakly, so an answer sent after the
// registrar has gone is dropped instead of reaching a destroyed host.
struct Connection : std::enable_shared_from_this<Connection> {
    struct Slot : std::enable_shared_from_this<Slot> {
        BinaryMessenger::Handler handler;
        std::weak_ptr<Connection> connection;
    };

    explicit Connection(VidrakePluginRegistrarRef r) : registrar(r) {}

    // Called by the host. No exception may leave it.
    static void deliver(void* userData, const std::uint8_t* message, std::size_t length,
                        VidrakeReplyId reply) noexcept {
        try {
            // The handler may replace itself while it runs: keep its slot alive.
            const std::shared_ptr<Slot> slot = static_cast<Slot*>(userData)->shared_from_this();
            static const std::uint8_t kNothing = 0;
            const ByteView bytes(message ? message : &kNothing, message ? length : 0);
            slot->handler(bytes, BinaryReply(slot->connection, reply));
        } catch (...) {
            // The host reports "no reply" to its caller.
        }
    }

    VidrakePluginRegistrarRef registrar;
    std::map<std::string, std::shared_ptr<Slot>> slots;
};

}  // namespace detail

bool BinaryReply::send(ByteView bytes) const {
    const std::shared_ptr<detail::Connection> connection = connection_.lock();
    if (!connection) return false;
    VidrakePluginRegistrarRef r = connection->registrar;
    return r->send_reply(r->host_context, id_, bytes.data(), bytes.size()) == VIDRAKE_PLUGIN_OK;
}

BinaryMessenger::BinaryMessenger(VidrakePluginRegistrarRef registrar)
    : connection_(std::make_shared<detail::Connection>(registrar)) {}

bool BinaryMessenger::setMessageHandler(const std::string& channel, Handler handler) {
    if (channel.find('\0') != std::string::npos) return false;
    VidrakePluginRegistrarRef r = connection_->registrar;
    if (!handler) {
        const int32_t status =
            r->set_message_handler(r->host_context, channel.c_str(), nullptr, nullptr);
        connection_->slots.erase(channel);
        return status == VIDRAKE_PLUGIN_OK;
    }
    auto slot = std::make_shared<detail::Connection::Slot>();
    slot->handler = std::move(handler);
    slot->connection = connection_;
    if (r->set_message_handler(r->host_context, channel.c_str(), &detail::Connection::deliver,
                               slot.get()) != VIDRAKE_PLUGIN_OK) {
        return false;
    }
    // The host now calls the new slot; the old one may go.
    connection_->slots[channel] = std::move(slot);
    return true;
}

PluginRegistrar::PluginRegistrar(VidrakePluginRegistrarRef handle)
    : handle_(handle), messenger_(handle) {}

PluginRegistrar::~PluginRegistrar() {
    while (!plugins_.empty()) plugins_.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    if (plugin) plugins_.push_back(std::move(plugin));
}

PluginRegistrarManager& PluginRegistrarManager::instance() {
    // Never destroyed: a host may destroy its registrar during the process's
    // exit, after this library's static objects would have gone.
    static PluginRegistrarManager* manager = new PluginRegistrarManager;
    return *manager;
}

PluginRegistrar* PluginRegistrarManager::registrarFor(VidrakePluginRegistrarRef handle) {
    if (!handle || handle->abi_version != VIDRAKE_PLUGIN_ABI_VERSION ||
        handle->struct_size < sizeof(VidrakePluginRegistrar) || !handle->set_message_handler ||
        !handle->send_reply || !handle->adopt_object) {
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    if (auto it = registrars_.find(handle); it != registrars_.end()) return it->second.get();
    std::unique_ptr<PluginRegistrar> registrar(new PluginRegistrar(handle));
    PluginRegistrar* raw = registrar.get();
    if (handle->adopt_object(handle->host_context, raw, &hostDestroysRegistrar) !=
        VIDRAKE_PLUGIN_OK) {
        return nullptr;
    }
    registrars_.emplace(handle, std::move(registrar));
    return raw;
}

std::size_t PluginRegistrarManager::registrarCount() const {
    const std::lock_guard lock(mutex_);
    return registrars_.size();
}

void PluginRegistrarManager::hostDestroysRegistrar(void* object) {
    auto* registrar = static_cast<PluginRegistrar*>(object);
    PluginRegistrarManager& self = instance();
    std::unique_ptr<PluginRegistrar> doomed;
    {
        const std::lock_guard lock(self.mutex_);
        auto it = self.registrars_.find(registrar->handle());
        if (it == self.registrars_.end() || it->second.get() != registrar) return;
        doomed = std::move(it->second);
        self.registrars_.erase(it);
    }
    // Destroyed outside the lock: plug-in destructors may use the manager.
}

}  // namespace vidrake::plugin
