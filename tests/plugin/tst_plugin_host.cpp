/*
 * Exercises the plug-in interface in one process, with a HostRegistrar as the host and either a
 * raw C handler or the C++ client classes as the plug-in. Tests send a call or raw bytes by
 * channel name, the registered handler answers, and the reply comes back for comparison. Each test
 * builds its own HostRegistrar, but the PluginRegistrarManager is one instance shared by the tests
 * that use it. A handler must be registered before the call is sent, and whatever it refers to
 * must outlive its last run.
 */
#include <QtTest>

#include <memory>
#include <stdexcept>
#include <vector>

#include "plugin_api/Codec.h"
#include "plugin_api/client/MethodChannel.h"
#include "plugin_api/client/PluginRegistrar.h"
#include "plugin_api/host/HostRegistrar.h"
#include "support/TestEnv.h"

using namespace vidrake::plugin;

// QTest::addColumn and QFETCH carry the expected replies through QVariant, which needs this
// declaration.
Q_DECLARE_METATYPE(vidrake::plugin::ReplyEnvelope)

namespace {

// A plug-in written against the bare C interface, misbehaving on purpose.
struct RawPeer {
    enum Behaviour { Silent, Once, Twice, Garbage };
    Behaviour behaviour = Once;
    VidrakePluginRegistrarRef registrar = nullptr;
    VidrakeReplyId lastId = 0;
    std::vector<int32_t> statuses;  // what send_reply answered

    // A plain C callback has no object of its own, so the peer arrives as self, the pointer given
    // at registration. The id is kept in lastId so that the test can try it again after the
    // handler has returned.
    static void handle(void* self, const std::uint8_t*, std::size_t, VidrakeReplyId id) {
        auto* peer = static_cast<RawPeer*>(self);
        peer->lastId = id;
        const Bytes ok = *encodeReply(ReplyEnvelope::success("first"));
        const Bytes other = *encodeReply(ReplyEnvelope::success("second"));
        const Bytes garbage = {'S', 0x06, 0x05, 'a'};
        VidrakePluginRegistrarRef r = peer->registrar;
        // Keeps the status of each attempt in order, so that Twice leaves two entries and Silent
        // leaves none.
        const auto send = [&](const Bytes& b) {
            peer->statuses.push_back(r->send_reply(r->host_context, id, b.data(), b.size()));
        };
        switch (peer->behaviour) {
            case Silent:
                break;
            case Once:
                send(ok);
                break;
            case Twice:
                send(ok);
                send(other);
                break;
            case Garbage:
                send(garbage);
                break;
        }
    }
};

// Counts its destruction in a shared log.
class NotedPlugin : public Plugin {
public:
    // The log is borrowed and written from the destructor, so it must outlive the plug-in, whoever
    // owns that.
    NotedPlugin(std::vector<int>* log, int id) : log_(log), id_(id) {}
    ~NotedPlugin() override { log_->push_back(id_); }

private:
    std::vector<int>* log_;
    int id_;
};

// The count tells a callback that never ran, or ran twice, from one that delivered a
// default-looking reply.
struct Outcome {
    int calls = 0;
    ReplyEnvelope reply;
};

// The callback writes to a local through a reference, so it must run before sendMethodCall
// returns. A reply delivered later would write to a dead object, and the copy returned here would
// still show calls as 0.
Outcome call(HostRegistrar& host, const std::string& channel, const MethodCall& c) {
    Outcome o;
    host.sendMethodCall(channel, c, [&o](const ReplyEnvelope& r) {
        ++o.calls;
        o.reply = r;
    });
    return o;
}

}  // namespace

// Has to stand at global scope and after RawPeer is complete, hence its place below the unnamed
// namespace.
Q_DECLARE_METATYPE(RawPeer::Behaviour)

class TestPluginHost : public QObject {
    Q_OBJECT
private slots:
    void rawPeerReplies_data();
    void rawPeerReplies();
    void noHandler();
    void handlerRemovesItself();
    void methodChannel_data();
    void methodChannel();
    void malformedCallBytes();
    void registrarLifecycle();
    void refusesOtherInterfaceVersion();
};

// Error rows give only a code, because rawPeerReplies() compares kind, code and result but not the
// message.
void TestPluginHost::rawPeerReplies_data() {
    QTest::addColumn<RawPeer::Behaviour>("behaviour");
    QTest::addColumn<ReplyEnvelope>("expected");
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("one reply") << RawPeer::Once << ReplyEnvelope::success("first")
                               << QList<int>{VIDRAKE_PLUGIN_OK};
    QTest::newRow("no reply") << RawPeer::Silent
                              << ReplyEnvelope::error(HostRegistrar::kNoReplyCode) << QList<int>{};
    // The first reply is accepted with OK and the second refused, yet the caller gets the
    // duplicate error and not "first". So the host cannot hand a reply on at the moment send_reply
    // accepts it.
    QTest::newRow("two replies") << RawPeer::Twice
                                 << ReplyEnvelope::error(HostRegistrar::kDuplicateReplyCode)
                                 << QList<int>{VIDRAKE_PLUGIN_OK, VIDRAKE_PLUGIN_ALREADY_ANSWERED};
    // send_reply answers OK even for bytes that do not decode; the failure shows only in the reply
    // the caller receives.
    QTest::newRow("reply does not decode")
        << RawPeer::Garbage << ReplyEnvelope::error(HostRegistrar::kBadReplyCode)
        << QList<int>{VIDRAKE_PLUGIN_OK};
}

void TestPluginHost::rawPeerReplies() {
    QFETCH(RawPeer::Behaviour, behaviour);
    QFETCH(ReplyEnvelope, expected);
    QFETCH(QList<int>, statuses);
    HostRegistrar host;
    RawPeer peer;
    peer.behaviour = behaviour;
    // The handler sends through this pointer, so it must be set before the call below.
    peer.registrar = host.handle();
    VidrakePluginRegistrarRef r = host.handle();
    QCOMPARE(r->set_message_handler(r->host_context, "raw", &RawPeer::handle, &peer),
             int32_t{VIDRAKE_PLUGIN_OK});

    const Outcome o = call(host, "raw", MethodCall{"m", Value()});
    QCOMPARE(o.calls, 1);
    QCOMPARE(int(o.reply.kind), int(expected.kind));
    QCOMPARE(o.reply.errorCode, expected.errorCode);
    QCOMPARE(o.reply.result, expected.result);
    QCOMPARE(QList<int>(peer.statuses.begin(), peer.statuses.end()), statuses);

    // The id is spent once the handler has returned.
    const Bytes late = *encodeReply(ReplyEnvelope::success("late"));
    QCOMPARE(r->send_reply(r->host_context, peer.lastId, late.data(), late.size()),
             int32_t{VIDRAKE_PLUGIN_UNKNOWN_REPLY});
}

void TestPluginHost::noHandler() {
    HostRegistrar host;
    const Outcome o = call(host, "nobody", MethodCall{"m", Value()});
    QCOMPARE(o.calls, 1);
    QCOMPARE(int(o.reply.kind), int(ReplyEnvelope::Kind::Error));
    QCOMPARE(o.reply.errorCode, std::string(HostRegistrar::kNoHandlerCode));
}

// The handler unregisters its own channel while it runs, then still uses its captures and its
// result. The first call must therefore reply 1, and the second must find no handler and leave
// runs at 1.
void TestPluginHost::handlerRemovesItself() {
    HostRegistrar host;
    PluginRegistrar* registrar = PluginRegistrarManager::instance().registrarFor(host.handle());
    QVERIFY(registrar);
    MethodChannel channel(registrar->messenger(), "once");
    int runs = 0;
    channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        ++runs;
        // Replacing the running handler must not destroy it under our feet.
        MethodChannel(registrar->messenger(), "once").setMethodCallHandler(nullptr);
        result->success(runs);
    });
    const Outcome first = call(host, "once", MethodCall{"m", Value()});
    QCOMPARE(first.reply.result, Value(std::int32_t{1}));
    QVERIFY(!host.hasHandler("once"));
    const Outcome second = call(host, "once", MethodCall{"m", Value()});
    QCOMPARE(second.reply.errorCode, std::string(HostRegistrar::kNoHandlerCode));
    QCOMPARE(runs, 1);
}

// Unlike the raw rows, these are compared as whole envelopes, so message and details count too.
void TestPluginHost::methodChannel_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<ReplyEnvelope>("expected");
    QTest::newRow("success") << "echo"
                             << ReplyEnvelope::success(Value(Value::List{Value("echo"), Value(7)}));
    QTest::newRow("error") << "fail"
                           << ReplyEnvelope::error("E", "出错", Value(Value::List{Value(1)}));
    QTest::newRow("not implemented") << "nothing" << ReplyEnvelope::notImplemented();
    // MethodResult keeps the first answer and ignores later ones, whereas a raw peer that replies
    // twice turns the call into an error.
    QTest::newRow("second answer ignored") << "twice" << ReplyEnvelope::success("first");
    QTest::newRow("result dropped unanswered")
        << "drop"
        << ReplyEnvelope::error(MethodResult::kNoReplyCode, "the plug-in did not answer the call");
    // Gives the same reply as a dropped result: the exception does not reach the caller, and the
    // result goes unanswered.
    QTest::newRow("handler throws")
        << "throw"
        << ReplyEnvelope::error(MethodResult::kNoReplyCode, "the plug-in did not answer the call");
    QTest::newRow("reply value cannot be encoded")
        << "badtext"
        << ReplyEnvelope::error(MethodChannel::kUnencodableReplyCode, "text is not UTF-8");
}

void TestPluginHost::methodChannel() {
    QFETCH(QString, method);
    QFETCH(ReplyEnvelope, expected);
    HostRegistrar host;
    PluginRegistrar* registrar = PluginRegistrarManager::instance().registrarFor(host.handle());
    QVERIFY(registrar);
    // This channel object is a temporary that dies at the end of the statement; the handler stays
    // registered without it.
    MethodChannel(registrar->messenger(), "test")
        .setMethodCallHandler([](const MethodCall& c, std::unique_ptr<MethodResult> result) {
            if (c.method == "echo") {
                result->success(Value(Value::List{Value(c.method), c.arguments}));
            } else if (c.method == "fail") {
                result->error("E", "出错", Value(Value::List{Value(1)}));
            } else if (c.method == "twice") {
                result->success("first");
                result->success("second");
                result->error("late");
            } else if (c.method == "drop") {
                result.reset();
            } else if (c.method == "throw") {
                throw std::runtime_error("broken handler");
            } else if (c.method == "badtext") {
                // The byte 0xff never occurs in UTF-8, so the value can be built but not encoded.
                // The caller gets an error in place of the success.
                result->success(Value(std::string("\xff")));
            } else {
                result->notImplemented();
            }
        });
    const Outcome o = call(host, "test", MethodCall{method.toStdString(), Value(7)});
    QCOMPARE(o.calls, 1);
    QVERIFY(o.reply == expected);
}

void TestPluginHost::malformedCallBytes() {
    HostRegistrar host;
    PluginRegistrar* registrar = PluginRegistrarManager::instance().registrarFor(host.handle());
    QVERIFY(registrar);
    bool called = false;
    MethodChannel(registrar->messenger(), "test")
        .setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
            called = true;
            result->success();
        });
    // A call whose method name is not UTF-8.
    const Bytes bad = {'C', 0x01, 0xff, 0x00};
    // sendMessage takes the bytes as they are, past the encoding that sendMethodCall does. The
    // channel must still reply, with an error envelope, and without running the handler.
    const HostRegistrar::MessageOutcome outcome = host.sendMessage("test", bad);
    QCOMPARE(int(outcome.status), int(HostRegistrar::MessageOutcome::Status::Replied));
    const std::optional<ReplyEnvelope> reply = decodeReply(outcome.reply);
    QVERIFY(reply);
    QCOMPARE(reply->errorCode, std::string(MethodChannel::kMalformedCallCode));
    QVERIFY(!called);
}

void TestPluginHost::registrarLifecycle() {
    PluginRegistrarManager& manager = PluginRegistrarManager::instance();
    // The manager is shared by the whole process, so counts are checked against this starting
    // value and not against zero.
    const std::size_t before = manager.registrarCount();
    std::vector<int> destroyed;
    // Declared outside the block below, as is the log, so that both are still there after the host
    // is destroyed.
    std::optional<BinaryReply> kept;
    {
        HostRegistrar host;
        PluginRegistrar* registrar = manager.registrarFor(host.handle());
        QVERIFY(registrar);
        QCOMPARE(manager.registrarFor(host.handle()), registrar);  // one per handle
        QCOMPARE(manager.registrarCount(), before + 1);
        registrar->addPlugin(std::make_unique<NotedPlugin>(&destroyed, 1));
        registrar->addPlugin(std::make_unique<NotedPlugin>(&destroyed, 2));
        registrar->messenger()->setMessageHandler(
            "keep", [&kept](ByteView, const BinaryReply& reply) { kept = reply; });
        QVERIFY(host.hasHandler("keep"));
        // Keeping the reply object does not count as answering: the handler returned without
        // sending, so the outcome is NoReply.
        QCOMPARE(host.sendMessage("keep", Bytes{1}).status,
                 HostRegistrar::MessageOutcome::Status::NoReply);
        QVERIFY(destroyed.empty());
    }
    // Plug-ins go with the host's registrar, the most recently added first, and
    // the manager forgets the handle.
    QCOMPARE(destroyed, (std::vector<int>{2, 1}));
    QCOMPARE(manager.registrarCount(), before);
    // A reply kept beyond the registrar's life is dropped, not sent to a dead host.
    QVERIFY(kept);
    QVERIFY(!kept->send(Bytes{'N'}));
}

void TestPluginHost::refusesOtherInterfaceVersion() {
    HostRegistrar host;
    // A copy of the struct lets one field be altered while the rest stays as the host filled it
    // in.
    VidrakePluginRegistrar copy = *host.handle();
    copy.abi_version = VIDRAKE_PLUGIN_ABI_VERSION + 1;
    QVERIFY(!PluginRegistrarManager::instance().registrarFor(&copy));
    // Copied afresh to restore the version, so that only the size, one byte short, can cause the
    // second refusal.
    copy = *host.handle();
    copy.struct_size = sizeof(VidrakePluginRegistrar) - 1;
    QVERIFY(!PluginRegistrarManager::instance().registrarFor(&copy));
    QVERIFY(!PluginRegistrarManager::instance().registrarFor(nullptr));
    // None of the three refusals may leave anything adopted by the host.
    QCOMPARE(host.adoptedCount(), std::size_t{0});
}

VIDRAKE_TEST_APPLESS_MAIN(TestPluginHost)
#include "tst_plugin_host.moc"
