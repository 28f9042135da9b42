/*
 * Checks a binary codec for values, method calls and replies from both sides. Round-trip tests
 * encode a sample, compare it with exact hex where the row gives some, decode it and compare the
 * result with the sample. Refusal tests feed cut or malformed bytes to a decoder, or unencodable
 * samples to an encoder, and want both a failure and a non-empty reason. QtTest calls a function
 * ending in _data first and then runs its partner once for each row, fetching columns by name, so
 * column names and types must agree between the two.
 */
#include <QtTest>

#include <cstring>
#include <limits>

#include "plugin_api/Codec.h"
#include "support/TestEnv.h"

using namespace vidrake::plugin;

// Values of these types travel through test columns as meta-types. The macro has to stand at
// global scope, before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(vidrake::plugin::Value)
Q_DECLARE_METATYPE(vidrake::plugin::MethodCall)
Q_DECLARE_METATYPE(vidrake::plugin::ReplyEnvelope)

namespace {

// Lower-case digits with one space between bytes: 03 and ff become "03 ff". The wire columns are
// compared as text, so they must be written in this same form.
QByteArray toHex(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

double fromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// `depth` lists inside each other around a null.
Value nestedLists(int depth) {
    // Each turn wraps the previous value in a one-item list: depth 0 gives the null itself, depth
    // 2 a list holding a list holding null.
    Value v;
    for (int i = 0; i < depth; ++i) v = Value(Value::List{v});
    return v;
}

enum class Decoder { Value, Call, Reply };

// The three decoders return different types; only success and the reason are kept here, so one
// test body can serve rows for each of them.
bool decodes(Decoder decoder, ByteView bytes, std::string* why) {
    switch (decoder) {
        case Decoder::Value:
            return decodeValue(bytes, why).has_value();
        case Decoder::Call:
            return decodeMethodCall(bytes, why).has_value();
        case Decoder::Reply:
            return decodeReply(bytes, why).has_value();
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(Decoder)

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void valueRoundTrip_data();
    void valueRoundTrip();
    void methodCallRoundTrip_data();
    void methodCallRoundTrip();
    void replyRoundTrip_data();
    void replyRoundTrip();
    void everyTruncationFails_data();
    void everyTruncationFails();
    void malformed_data();
    void malformed();
    void encoderRefuses_data();
    void encoderRefuses();
    void utf8_data();
    void utf8();
};

void TestCodec::valueRoundTrip_data() {
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("wire");  // the exact encoding, when given

    const auto i32 = [](std::int32_t i) { return Value(i); };
    const auto i64 = [](std::int64_t i) { return Value(i); };
    QTest::newRow("null") << Value() << QByteArray("00");
    QTest::newRow("false") << Value(false) << QByteArray("01");
    QTest::newRow("true") << Value(true) << QByteArray("02");
    QTest::newRow("int32 zero") << i32(0) << QByteArray("03 00 00 00 00");
    // The low byte comes first: 0x80000000 ends in 80, and 258, which is 0x0102, starts with 02
    // 01.
    QTest::newRow("int32 min") << i32(std::numeric_limits<std::int32_t>::min())
                               << QByteArray("03 00 00 00 80");
    QTest::newRow("int32 max") << i32(std::numeric_limits<std::int32_t>::max())
                               << QByteArray("03 ff ff ff 7f");
    QTest::newRow("int32 258") << i32(258) << QByteArray("03 02 01 00 00");
    QTest::newRow("int64 min") << i64(std::numeric_limits<std::int64_t>::min())
                               << QByteArray("04 00 00 00 00 00 00 00 80");
    QTest::newRow("int64 max") << i64(std::numeric_limits<std::int64_t>::max())
                               << QByteArray("04 ff ff ff ff ff ff ff 7f");
    QTest::newRow("int64 -2") << i64(-2) << QByteArray("04 fe ff ff ff ff ff ff ff");
    QTest::newRow("double 1.5") << Value(1.5) << QByteArray("05 00 00 00 00 00 00 f8 3f");
    QTest::newRow("double 0.0") << Value(0.0) << QByteArray("05 00 00 00 00 00 00 00 00");
    QTest::newRow("double -0.0") << Value(-0.0) << QByteArray("05 00 00 00 00 00 00 00 80");
    QTest::newRow("double inf") << Value(std::numeric_limits<double>::infinity())
                                << QByteArray("05 00 00 00 00 00 00 f0 7f");
    QTest::newRow("double -inf") << Value(-std::numeric_limits<double>::infinity())
                                 << QByteArray("05 00 00 00 00 00 00 f0 ff");
    // The payload 0x123 shows up as 23 01. The row passes only if Value treats NaNs with equal
    // bits as equal, which a plain comparison of doubles would not.
    QTest::newRow("double NaN payload")
        << Value(fromBits(0x7ff8000000000123ull)) << QByteArray("05 23 01 00 00 00 00 f8 7f");
    // The empty wire column skips the exact comparison; the round trip is still checked.
    QTest::newRow("double smallest subnormal") << Value(fromBits(1)) << QByteArray();
    QTest::newRow("text empty") << Value("") << QByteArray("06 00");
    QTest::newRow("text ascii") << Value("abc") << QByteArray("06 03 61 62 63");
    QTest::newRow("text chinese") << Value("成功") << QByteArray("06 06 e6 88 90 e5 8a 9f");
    QTest::newRow("text emoji") << Value("😀") << QByteArray("06 04 f0 9f 98 80");
    QTest::newRow("text with NUL") << Value(std::string("a\0b", 3)) << QByteArray("06 03 61 00 62");
    // Lengths carry seven bits per byte, low group first, with the top bit set when more follow:
    // 200 becomes c8 01. A length up to 127 takes one byte.
    QTest::newRow("text 200 bytes, two-byte length")
        << Value(std::string(200, 'x')) << QByteArray();
    QTest::newRow("bytes with zeros")
        << Value(Value::Bytes{0, 1, 0, 255}) << QByteArray("07 04 00 01 00 ff");
    QTest::newRow("bytes empty") << Value(Value::Bytes{}) << QByteArray("07 00");
    QTest::newRow("bytes 300") << Value(Value::Bytes(300, 0)) << QByteArray();
    QTest::newRow("list empty") << Value(Value::List{}) << QByteArray("08 00");
    // Reads as a list of three: int32 1, text "a", and a list of two that holds null and a list
    // with true (02).
    QTest::newRow("list nested") << Value(Value::List{
                                        i32(1), Value("a"),
                                        Value(Value::List{Value(), Value(Value::List{true})})})
                                 << QByteArray("08 03 03 01 00 00 00 06 01 61 08 02 00 08 01 02");
    // "path" is given first but "a" is written first. Each key is followed directly by its value.
    QTest::newRow("map text keys, written in key order")
        << Value(Value::Map{{Value("path"), Value("/tmp")}, {Value("a"), Value(false)}})
        << QByteArray("09 02 06 01 61 01 06 04 70 61 74 68 06 04 2f 74 6d 70");
    // Keys can be of different kinds, even null or a list. The int32 7 and int64 7, and the two
    // zeros, are given as separate entries.
    QTest::newRow("map value keys")
        << Value(Value::Map{{Value(), Value(1.0)},
                            {i32(7), Value(Value::Map{{Value("in"), Value(Value::Bytes{9})}})},
                            {i64(7), Value("int64 seven")},
                            {Value(Value::List{Value("k")}), Value(Value::List{})},
                            {Value(-0.0), Value("minus zero")},
                            {Value(0.0), Value("zero")}})
        << QByteArray();
    // The deepest nesting that must work; 65 levels have to be refused by both the encoder and the
    // decoder.
    QTest::newRow("lists 64 deep") << nestedLists(64) << QByteArray();
}

void TestCodec::valueRoundTrip() {
    QFETCH(Value, value);
    QFETCH(QByteArray, wire);
    std::string why;
    const std::optional<Bytes> bytes = encodeValue(value, &why);
    QVERIFY2(bytes, why.c_str());
    if (!wire.isEmpty()) QCOMPARE(toHex(*bytes), wire);
    const std::optional<Value> back = decodeValue(*bytes, &why);
    QVERIFY2(back, why.c_str());
    QVERIFY(*back == value);
    QCOMPARE(back->kind(), value.kind());
    // Encoding the decoded value must give the same bytes again. Both sides are optionals, so a
    // failed second encoding is a mismatch too.
    QCOMPARE(encodeValue(*back), bytes);
}

void TestCodec::methodCallRoundTrip_data() {
    QTest::addColumn<MethodCall>("call");
    QTest::addColumn<QByteArray>("wire");
    // Kind byte 43, then the name as a length (12 hex, 18 bytes) and its bytes without a text tag,
    // then the arguments as a full value, here null.
    QTest::newRow("no arguments") << MethodCall{"getPlatformVersion", Value()}
                                  << QByteArray(
                                         "43 12 67 65 74 50 6c 61 74 66 6f 72 6d 56 65 72 73 69 "
                                         "6f 6e 00");
    QTest::newRow("map arguments")
        << MethodCall{"browseFile", Value(Value::Map{{Value("path"), Value("C:\\视频\\")}})}
        << QByteArray();
    QTest::newRow("list arguments")
        << MethodCall{"browseFile", Value(Value::List{Value("x")})} << QByteArray();
    QTest::newRow("empty name") << MethodCall{"", Value(true)} << QByteArray("43 00 02");
}

void TestCodec::methodCallRoundTrip() {
    QFETCH(MethodCall, call);
    QFETCH(QByteArray, wire);
    std::string why;
    const std::optional<Bytes> bytes = encodeMethodCall(call, &why);
    QVERIFY2(bytes, why.c_str());
    if (!wire.isEmpty()) QCOMPARE(toHex(*bytes), wire);
    const std::optional<MethodCall> back = decodeMethodCall(*bytes, &why);
    QVERIFY2(back, why.c_str());
    QVERIFY(*back == call);
    // A call is not a reply, nor a bare value.
    QVERIFY(!decodeReply(*bytes));
    QVERIFY(!decodeValue(*bytes));
}

void TestCodec::replyRoundTrip_data() {
    QTest::addColumn<ReplyEnvelope>("reply");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("success text") << ReplyEnvelope::success("成功")
                                  << QByteArray("53 06 06 e6 88 90 e5 8a 9f");
    QTest::newRow("success null") << ReplyEnvelope::success(Value()) << QByteArray("53 00");
    // 45, the code (0f, 15 bytes), an empty message (length 00) and null details (tag 00). Code
    // and message have no tag, while the details are a full value.
    QTest::newRow("error bare") << ReplyEnvelope::error("arguments error")
                                << QByteArray(
                                       "45 0f 61 72 67 75 6d 65 6e 74 73 20 65 72 72 6f 72 00 00");
    QTest::newRow("error full") << ReplyEnvelope::error(
                                       "E1", "出错了",
                                       Value(Value::Map{{Value("n"), Value(std::int64_t{5})}}))
                                << QByteArray();
    QTest::newRow("not implemented") << ReplyEnvelope::notImplemented() << QByteArray("4e");
}

void TestCodec::replyRoundTrip() {
    QFETCH(ReplyEnvelope, reply);
    QFETCH(QByteArray, wire);
    std::string why;
    const std::optional<Bytes> bytes = encodeReply(reply, &why);
    QVERIFY2(bytes, why.c_str());
    if (!wire.isEmpty()) QCOMPARE(toHex(*bytes), wire);
    const std::optional<ReplyEnvelope> back = decodeReply(*bytes, &why);
    QVERIFY2(back, why.c_str());
    QVERIFY(*back == reply);
    QVERIFY(!decodeMethodCall(*bytes));
}

void TestCodec::everyTruncationFails_data() {
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("message");
    // Needs an optional that holds bytes. QByteArray copies them, so the temporary result of the
    // encoder may end with the statement.
    const auto raw = [](const std::optional<Bytes>& b) {
        return QByteArray(reinterpret_cast<const char*>(b->data()),
                          static_cast<qsizetype>(b->size()));
    };
    const Value mixed(Value::Map{
        {Value("path"), Value("D:\\下载\\emoji 😀\\")},
        {Value(std::int32_t{1}), Value(Value::List{Value(2.5), Value(std::int64_t{-9}),
                                                   Value(Value::Bytes{0, 0, 7}), Value(true)})},
        {Value(Value::List{}), Value(Value::Map{})}});
    QTest::newRow("value") << Decoder::Value << raw(encodeValue(mixed));
    // The length 300 takes two bytes, ac 02, so the two-byte prefix stops in the middle of the
    // length.
    QTest::newRow("long text") << Decoder::Value << raw(encodeValue(Value(std::string(300, 'y'))));
    QTest::newRow("call") << Decoder::Call
                          << raw(encodeMethodCall(MethodCall{"browseFile", mixed}));
    QTest::newRow("success") << Decoder::Reply << raw(encodeReply(ReplyEnvelope::success(mixed)));
    QTest::newRow("error") << Decoder::Reply
                           << raw(encodeReply(ReplyEnvelope::error("code", "消息", mixed)));
}

void TestCodec::everyTruncationFails() {
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, message);
    const Bytes bytes(message.begin(), message.end());
    std::string why;
    // The whole message has to decode first, or the failures of its prefixes would prove nothing.
    QVERIFY2(decodes(decoder, bytes, &why), why.c_str());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Without this, a reason left by the previous prefix could hide a failure that gives none.
        why.clear();
        const bool ok = decodes(decoder, ByteView(bytes.data(), n), &why);
        QVERIFY2(!ok, qPrintable(QStringLiteral("prefix of %1 bytes decoded").arg(n)));
        QVERIFY(!why.empty());
    }
}

void TestCodec::malformed_data() {
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("hex");
    const auto row = [](const char* name, Decoder d, const QByteArray& hex) {
        QTest::newRow(name) << d << hex;
    };
    row("empty", Decoder::Value, "");
    row("unknown tag 0a", Decoder::Value, "0a");
    row("unknown tag ff", Decoder::Value, "ff");
    // A complete null with one byte left over: a decoder has to use up its input.
    row("trailing byte", Decoder::Value, "00 00");
    row("trailing after list", Decoder::Value, "08 01 00 02");
    row("text length 4 GiB", Decoder::Value, "06 ff ff ff ff 0f 61 62");
    row("text length beyond end", Decoder::Value, "06 05 61 62");
    row("bytes length beyond end", Decoder::Value, "07 81 01 00");
    // The fifth byte may add only four bits to a 32-bit length; 1f adds a fifth.
    row("length above 32 bits", Decoder::Value, "06 ff ff ff ff 1f");
    row("length of 6 bytes", Decoder::Value, "06 80 80 80 80 80 00");
    // 81 00 means 1, which fits in the single byte 01. Refusing the longer form leaves one
    // encoding for each length.
    row("length not shortest", Decoder::Value, "06 81 00 61");
    row("list count 4 G", Decoder::Value, "08 ff ff ff ff 0f 00 00");
    row("list count beyond end", Decoder::Value, "08 03 00 00");
    row("map count beyond end", Decoder::Value, "09 03 00 00 00 00");
    // Keys must rise strictly: "b" before "a" fails here, and the same key twice in the next row.
    row("map keys out of order", Decoder::Value, "09 02 06 01 62 00 06 01 61 00");
    row("map key repeated", Decoder::Value, "09 02 06 01 61 00 06 01 61 00");
    row("map kinds out of order", Decoder::Value, "09 02 02 00 00 00");
    row("text lone continuation", Decoder::Value, "06 01 80");
    row("text overlong slash", Decoder::Value, "06 02 c0 af");
    row("text surrogate", Decoder::Value, "06 03 ed a0 80");
    row("text above U+10FFFF", Decoder::Value, "06 04 f4 90 80 80");
    // The length is right but the text stops after two bytes of a three-byte character, so this
    // fails on the text check and not on the size.
    row("text cut sequence", Decoder::Value, "06 02 e4 b8");
    row("map key not UTF-8", Decoder::Value, "09 01 06 01 fe 00");
    row("int32 short", Decoder::Value, "03 01 02 03");
    row("double short", Decoder::Value, "05 00 00 00 00 00 00 f0");
    // Each repeat opens one more one-item list and the last 00 is the innermost null. The maps
    // below do the same with a null key in front of each value.
    row("lists 65 deep", Decoder::Value, QByteArray("08 01 ").repeated(65) + "00");
    row("maps 65 deep", Decoder::Value, QByteArray("09 01 00 ").repeated(65) + "00");
    row("call without kind byte", Decoder::Call, "03 67 65 74 00");
    row("call marked as reply", Decoder::Call, "53 00");
    row("call name not UTF-8", Decoder::Call, "43 01 ff 00");
    row("call without arguments", Decoder::Call, "43 01 61");
    row("call trailing", Decoder::Call, "43 01 61 00 00");
    row("reply unknown kind", Decoder::Reply, "58 00");
    row("reply not implemented with extra", Decoder::Reply, "4e 00");
    row("reply success without value", Decoder::Reply, "53");
    row("reply error without message", Decoder::Reply, "45 01 61");
    row("reply error message not UTF-8", Decoder::Reply, "45 01 61 01 c3 00");
    row("reply error without details", Decoder::Reply, "45 01 61 00");
}

void TestCodec::malformed() {
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, hex);
    // fromHex() skips characters that are not hex digits, which drops the spaces but also hides a
    // typing slip in a row.
    const QByteArray raw = QByteArray::fromHex(hex);
    const Bytes bytes(raw.begin(), raw.end());
    std::string why;
    QVERIFY(!decodes(decoder, bytes, &why));
    QVERIFY(!why.empty());
}

void TestCodec::encoderRefuses_data() {
    QTest::addColumn<int>("what");  // 0 value, 1 call, 2 reply
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("name");
    const Value bad(std::string("\xff"));
    QTest::newRow("text not UTF-8") << 0 << bad << QString();
    QTest::newRow("key not UTF-8") << 0 << Value(Value::Map{{bad, Value()}}) << QString();
    QTest::newRow("lists 65 deep") << 0 << nestedLists(65) << QString();
    QTest::newRow("call arguments not UTF-8") << 1 << Value(Value::List{bad}) << "m";
    // The null arguments are encodable, so only the name can cause the refusal. For a reply, a
    // null name instead selects success().
    QTest::newRow("call name not UTF-8") << 1 << Value() << QString();
    QTest::newRow("success value too deep") << 2 << nestedLists(65) << QString();
    QTest::newRow("error details not UTF-8") << 2 << Value(Value::Map{{Value("k"), bad}}) << "c";
}

void TestCodec::encoderRefuses() {
    QFETCH(int, what);
    QFETCH(Value, value);
    QFETCH(QString, name);
    // A null name stands for a name that is not UTF-8.
    const std::string text = name.isNull() ? std::string("\xc3") : name.toStdString();
    std::string why;
    // Starts as true so that the check fails unless a branch stores a refusal.
    bool ok = true;
    if (what == 0) {
        ok = encodeValue(value, &why).has_value();
    } else if (what == 1) {
        ok = encodeMethodCall(MethodCall{text, value}, &why).has_value();
    } else {
        ok = encodeReply(name.isNull() ? ReplyEnvelope::success(value)
                                       : ReplyEnvelope::error(text, "", value),
                         &why)
                 .has_value();
    }
    QVERIFY(!ok);
    QVERIFY(!why.empty());
}

void TestCodec::utf8_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("valid");
    // The valid rows sit at the edges of the ranges for each sequence length, and on both sides of
    // the surrogates, at U+D7FF and U+E000.
    QTest::newRow("U+007F") << QByteArray("7f") << true;
    QTest::newRow("U+0080") << QByteArray("c2 80") << true;
    QTest::newRow("U+07FF") << QByteArray("df bf") << true;
    QTest::newRow("U+0800") << QByteArray("e0 a0 80") << true;
    QTest::newRow("U+D7FF") << QByteArray("ed 9f bf") << true;
    QTest::newRow("U+E000") << QByteArray("ee 80 80") << true;
    QTest::newRow("U+FFFF") << QByteArray("ef bf bf") << true;
    QTest::newRow("U+10000") << QByteArray("f0 90 80 80") << true;
    QTest::newRow("U+10FFFF") << QByteArray("f4 8f bf bf") << true;
    // These three put U+007F, U+07FF and U+FFFF, each the last code point of the shorter length,
    // into one byte too many.
    QTest::newRow("overlong 2-byte c1") << QByteArray("c1 bf") << false;
    QTest::newRow("overlong 3-byte") << QByteArray("e0 9f bf") << false;
    QTest::newRow("overlong 4-byte") << QByteArray("f0 8f bf bf") << false;
    QTest::newRow("surrogate D800") << QByteArray("ed a0 80") << false;
    QTest::newRow("surrogate DFFF") << QByteArray("ed bf bf") << false;
    QTest::newRow("U+110000") << QByteArray("f4 90 80 80") << false;
    QTest::newRow("lead f5") << QByteArray("f5 80 80 80") << false;
    QTest::newRow("lead ff") << QByteArray("ff") << false;
    // The stray 41 moves through the continuation positions, so each one has to be checked.
    QTest::newRow("bad second of three") << QByteArray("e4 41 80") << false;
    QTest::newRow("bad third of three") << QByteArray("e4 b8 41") << false;
    QTest::newRow("bad fourth of four") << QByteArray("f0 9f 98 41") << false;
    // The leading 61 is valid; the last character lacks its fourth byte, so the check must stop at
    // the end of the text.
    QTest::newRow("cut at end") << QByteArray("61 f0 9f 98") << false;
}

void TestCodec::utf8() {
    QFETCH(QByteArray, hex);
    QFETCH(bool, valid);
    const QByteArray raw = QByteArray::fromHex(hex);
    QCOMPARE(isValidUtf8(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size()))),
             valid);
}

VIDRAKE_TEST_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
