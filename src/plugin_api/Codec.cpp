/*
 * Turns values, method calls and replies into bytes and back. Writer appends to a buffer and
 * Reader walks over the given bytes; both go through nested values recursively, stop at the first
 * failure and keep its reason, which finish() hands to the caller with an empty optional. A value
 * is a tag byte followed by its content, and calls and replies put a kind letter in front. The two
 * classes mirror each other field by field, so a change to one needs the same change in the other.
 */
#include "plugin_api/Codec.h"

#include <cstring>
#include <limits>

namespace vidrake::plugin {

namespace {

// These numbers are part of the byte format: changing one makes existing messages unreadable. A
// boolean has no content after its tag; the tag itself says which it is.
enum Tag : std::uint8_t {
    kNull = 0x00,
    kFalse = 0x01,
    kTrue = 0x02,
    kInt32 = 0x03,
    kInt64 = 0x04,
    kDouble = 0x05,
    kText = 0x06,
    kBytes = 0x07,
    kList = 0x08,
    kMap = 0x09,
};

// First byte of a call or reply. A bare value from encodeValue has none and starts with its tag.
constexpr std::uint8_t kCall = 'C';
constexpr std::uint8_t kSuccess = 'S';
constexpr std::uint8_t kError = 'E';
constexpr std::uint8_t kNotImplemented = 'N';

constexpr std::uint64_t kMaxLength = 0xFFFFFFFFu;
// Each byte carries 7 bits of the length, so 32 bits need five bytes; four would hold only 28.
// Five can hold up to 35 bits, which is why Reader checks kMaxLength as well.
constexpr int kMaxVarintBytes = 5;

// Callers who do not want the reason may pass null.
void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// ---------------------------------------------------------------- writing

class Writer {
public:
    // May hold a half-written message after a failure; finish() then returns nothing of it.
    Bytes out;
    std::string error;

    // Keeps the first reason, and returns false so a caller can fail and return in one statement.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    void byte(std::uint8_t b) { out.push_back(b); }

    // Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02
    // 01. U has to be unsigned for the shifts to yield the plain bits.
    template <typename U>
    void little(U u) {
        for (std::size_t i = 0; i < sizeof(U); ++i)
            out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }

    // Writes 7 bits at a time, lowest first, with the top bit set while more follow. 300 becomes
    // AC 02: its low seven bits are 2C, marked with 80, and 2 remains. The loop body runs at least
    // once, so 0 is written as one 00 byte.
    bool length(std::size_t n) {
        if (n > kMaxLength) return fail("length above 0xFFFFFFFF");
        std::uint64_t v = n;
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            if (v) b |= 0x80;
            out.push_back(b);
        } while (v);
        return true;
    }

    // Writes no tag, so it also serves the untagged method name and error texts. The length counts
    // bytes, not characters.
    bool text(const std::string& s) {
        if (!isValidUtf8(s)) return fail("text is not UTF-8");
        if (!length(s.size())) return false;
        out.insert(out.end(), s.begin(), s.end());
        return true;
    }

    // depth is the number of lists and maps around this value, 0 at the top. Only lists and maps
    // are tested against kMaxDepth, which bounds the recursion; Reader applies the same test.
    bool value(const Value& v, int depth) {
        switch (v.kind()) {
            case Value::Kind::Null:
                byte(kNull);
                return true;
            case Value::Kind::Bool:
                byte(*v.get<bool>() ? kTrue : kFalse);
                return true;
            case Value::Kind::Int32:
                byte(kInt32);
                // The cast to unsigned keeps the two's complement bits: -1 is written as FF FF FF
                // FF.
                little(static_cast<std::uint32_t>(*v.get<std::int32_t>()));
                return true;
            case Value::Kind::Int64:
                byte(kInt64);
                little(static_cast<std::uint64_t>(*v.get<std::int64_t>()));
                return true;
            case Value::Kind::Double: {
                std::uint64_t bits = 0;
                const double d = *v.get<double>();
                // Copies the bit pattern rather than converting the number, so the sign of zero
                // and NaN bits survive.
                std::memcpy(&bits, &d, sizeof bits);
                byte(kDouble);
                little(bits);
                return true;
            }
            case Value::Kind::Text:
                byte(kText);
                return text(*v.get<std::string>());
            case Value::Kind::Bytes: {
                const Value::Bytes& b = *v.get<Value::Bytes>();
                byte(kBytes);
                if (!length(b.size())) return false;
                out.insert(out.end(), b.begin(), b.end());
                return true;
            }
            case Value::Kind::List: {
                if (depth >= kMaxDepth) return fail("lists and maps nested too deeply");
                const Value::List& list = *v.get<Value::List>();
                byte(kList);
                if (!length(list.size())) return false;
                for (const Value& item : list) {
                    if (!value(item, depth + 1)) return false;
                }
                return true;
            }
            case Value::Kind::Map: {
                if (depth >= kMaxDepth) return fail("lists and maps nested too deeply");
                const Value::Map& map = *v.get<Value::Map>();
                byte(kMap);
                if (!length(map.size())) return false;
                // Pairs go out in the map's own key order, which Reader demands when it reads them
                // back.
                for (const auto& [key, item] : map) {
                    if (!value(key, depth + 1) || !value(item, depth + 1)) return false;
                }
                return true;
            }
        }
        return fail("unknown value kind");
    }

    // Moves the buffer out, so the Writer is used up after a successful call.
    std::optional<Bytes> finish(bool ok, std::string* errorOut) {
        if (!ok) {
            setError(errorOut, error);
            return std::nullopt;
        }
        return std::move(out);
    }
};

// ---------------------------------------------------------------- reading

class Reader {
public:
    // Keeps a pointer into the caller's bytes and copies nothing, so they must outlive the Reader.
    explicit Reader(ByteView bytes) : data_(bytes.data()), size_(bytes.size()) {}

    std::string error;

    std::size_t remaining() const { return size_ - pos_; }

    // Adds the present position to the first reason and ignores later ones, so callers further out
    // cannot hide where reading broke off.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(pos_);
        return false;
    }

    bool byte(std::uint8_t& b) {
        if (remaining() < 1) return fail("truncated message");
        b = data_[pos_++];
        return true;
    }

    template <typename U>
    bool little(U& u) {
        // Checked before anything is read, so a cut-off number leaves the position at its start
        // and the error names that byte.
        if (remaining() < sizeof(U)) return fail("truncated number");
        u = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i)
            u |= static_cast<U>(static_cast<U>(data_[pos_ + i]) << (8 * i));
        pos_ += sizeof(U);
        return true;
    }

    // A length or count; fails unless at least `minBytesEach` bytes per unit remain.
    bool length(std::size_t& n, std::size_t minBytesEach) {
        std::uint64_t v = 0;
        for (int i = 0;; ++i) {
            // A sixth byte is refused before it is read, which also keeps the shift below at 28
            // bits or less.
            if (i == kMaxVarintBytes) return fail("length longer than 5 bytes");
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            // Reverses Writer's length: AC 02 gives 2C, or 44, plus 2 << 7, or 256, which is 300.
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                // A final zero byte adds nothing: 80 00 would be a second spelling of 0. Refusing
                // it leaves one encoding for each length.
                if (i > 0 && b == 0) return fail("length not in its shortest form");
                break;
            }
        }
        if (v > kMaxLength) return fail("length above 0xFFFFFFFF");
        // Stops a huge count before any item is read. Dividing avoids the overflow a product could
        // have: with 10 bytes left and 2 per pair, a count of 6 exceeds 5 and fails. minBytesEach
        // must not be 0.
        if (v > remaining() / minBytesEach) return fail("length beyond the end of the message");
        n = static_cast<std::size_t>(v);
        return true;
    }

    bool text(std::string& s) {
        std::size_t n;
        if (!length(n, 1)) return false;
        const char* begin = reinterpret_cast<const char*>(data_ + pos_);
        // length() has made sure n bytes remain, so the view stays inside the message. The
        // position moves only after the check, so the error points at the start of the text.
        if (!isValidUtf8(std::string_view(begin, n))) return fail("text is not UTF-8");
        s.assign(begin, n);
        pos_ += n;
        return true;
    }

    // Reads a tag and then the content it calls for. out is assigned only once a value is
    // complete, so a failure leaves it as it was.
    bool value(Value& out, int depth) {
        std::uint8_t tag = 0;
        if (!byte(tag)) return false;
        switch (tag) {
            case kNull:
                out = Value();
                return true;
            case kFalse:
            case kTrue:
                out = Value(tag == kTrue);
                return true;
            case kInt32: {
                std::uint32_t u = 0;
                if (!little(u)) return false;
                out = Value(static_cast<std::int32_t>(u));
                return true;
            }
            case kInt64: {
                std::uint64_t u = 0;
                if (!little(u)) return false;
                out = Value(static_cast<std::int64_t>(u));
                return true;
            }
            case kDouble: {
                std::uint64_t bits = 0;
                if (!little(bits)) return false;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out = Value(d);
                return true;
            }
            case kText: {
                std::string s;
                if (!text(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case kBytes: {
                std::size_t n;
                if (!length(n, 1)) return false;
                out = Value(Value::Bytes(data_ + pos_, data_ + pos_ + n));
                pos_ += n;
                return true;
            }
            case kList: {
                if (depth >= kMaxDepth) return fail("lists and maps nested too deeply");
                std::size_t n;
                // An item takes at least its tag byte, so the count cannot exceed the bytes left.
                if (!length(n, 1)) return false;
                Value::List list;
                for (std::size_t i = 0; i < n; ++i) {
                    Value item;
                    if (!value(item, depth + 1)) return false;
                    list.push_back(std::move(item));
                }
                out = Value(std::move(list));
                return true;
            }
            case kMap: {
                if (depth >= kMaxDepth) return fail("lists and maps nested too deeply");
                std::size_t n;
                // A pair needs at least two bytes, one tag for the key and one for the value.
                if (!length(n, 2)) return false;
                Value::Map map;
                for (std::size_t i = 0; i < n; ++i) {
                    Value key;
                    Value item;
                    if (!value(key, depth + 1)) return false;
                    // The map's last key is the greatest so far, so one comparison catches both a
                    // wrong order and a repeat: an equal key is not less than itself. Without it a
                    // repeated key would be dropped silently by the insertion.
                    if (!map.empty() && !(map.rbegin()->first < key)) {
                        return fail("map keys out of order or repeated");
                    }
                    if (!value(item, depth + 1)) return false;
                    // The check above puts the key after all the others, so the hint at the end
                    // spares a search.
                    map.emplace_hint(map.end(), std::move(key), std::move(item));
                }
                out = Value(std::move(map));
                return true;
            }
            default:
                // Steps back over the tag so the error names the tag's own byte.
                --pos_;
                return fail("unknown tag " + std::to_string(tag));
        }
    }

    bool end() {
        if (remaining() != 0) return fail("trailing bytes after the message");
        return true;
    }

    // Succeeds only if the whole input was used. The result must be passed with std::move: an
    // lvalue would make T a reference, which std::optional cannot hold.
    template <typename T>
    std::optional<T> finish(bool ok, T&& result, std::string* errorOut) {
        if (!ok || !end()) {
            setError(errorOut, error);
            return std::nullopt;
        }
        return std::optional<T>(std::move(result));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    // Stays at or below size_, because each advance follows a check of remaining(); otherwise that
    // subtraction would wrap around.
    std::size_t pos_ = 0;
};

}  // namespace

ReplyEnvelope ReplyEnvelope::success(Value result) {
    ReplyEnvelope r;
    r.kind = Kind::Success;
    r.result = std::move(result);
    return r;
}

ReplyEnvelope ReplyEnvelope::error(std::string code, std::string message, Value details) {
    ReplyEnvelope r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

// Relies on NotImplemented being the kind a new ReplyEnvelope starts with.
ReplyEnvelope ReplyEnvelope::notImplemented() {
    return ReplyEnvelope();
}

// The lead byte decides how many bytes follow and what range the second may have. Empty text is
// valid.
bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // C0 and C1 are left out because they could only spell characters below 80 in two bytes. A
        // stray continuation byte, or a lead above F4, ends in the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // no overlong forms
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        // The text ends inside a character. i is below n here, so the subtraction cannot wrap.
        if (n - i - 1 < extra) return false;
        // Carries the narrowed ranges: ED A0 80 would be the surrogate U+D800 and fails because A0
        // is above 9F, while E2 82 AC passes as U+20AC.
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::optional<Bytes> encodeValue(const Value& value, std::string* error) {
    Writer w;
    const bool ok = w.value(value, 0);
    return w.finish(ok, error);
}

// Method "ab" with a null argument becomes 43 02 61 62 00: the kind letter, the length, the two
// characters and the null tag.
std::optional<Bytes> encodeMethodCall(const MethodCall& call, std::string* error) {
    Writer w;
    w.byte(kCall);
    const bool ok = w.text(call.method) && w.value(call.arguments, 0);
    return w.finish(ok, error);
}

std::optional<Bytes> encodeReply(const ReplyEnvelope& reply, std::string* error) {
    Writer w;
    bool ok = true;
    switch (reply.kind) {
        case ReplyEnvelope::Kind::Success:
            w.byte(kSuccess);
            ok = w.value(reply.result, 0);
            break;
        case ReplyEnvelope::Kind::Error:
            w.byte(kError);
            // decodeReply reads code, message and details in this same order. The && stops at the
            // first part that fails.
            ok = w.text(reply.errorCode) && w.text(reply.errorMessage) &&
                 w.value(reply.errorDetails, 0);
            break;
        case ReplyEnvelope::Kind::NotImplemented:
            w.byte(kNotImplemented);
            break;
    }
    return w.finish(ok, error);
}

std::optional<Value> decodeValue(ByteView bytes, std::string* error) {
    Reader r(bytes);
    Value v;
    const bool ok = r.value(v, 0);
    return r.finish(ok, std::move(v), error);
}

std::optional<MethodCall> decodeMethodCall(ByteView bytes, std::string* error) {
    Reader r(bytes);
    MethodCall call;
    std::uint8_t kind = 0;
    bool ok = r.byte(kind);
    // A wrong letter fails before the name is read, so a reply given here is not taken apart as a
    // call.
    if (ok && kind != kCall) ok = r.fail("not a method call");
    ok = ok && r.text(call.method) && r.value(call.arguments, 0);
    return r.finish(ok, std::move(call), error);
}

// Empty input already fails at the kind byte. An N must stand alone: finish() refuses whatever
// follows it as trailing bytes.
std::optional<ReplyEnvelope> decodeReply(ByteView bytes, std::string* error) {
    Reader r(bytes);
    ReplyEnvelope reply;
    std::uint8_t kind = 0;
    bool ok = r.byte(kind);
    if (ok) {
        switch (kind) {
            case kSuccess:
                reply.kind = ReplyEnvelope::Kind::Success;
                ok = r.value(reply.result, 0);
                break;
            case kError:
                reply.kind = ReplyEnvelope::Kind::Error;
                ok = r.text(reply.errorCode) && r.text(reply.errorMessage) &&
                     r.value(reply.errorDetails, 0);
                break;
            case kNotImplemented:
                reply.kind = ReplyEnvelope::Kind::NotImplemented;
                break;
            default:
                ok = r.fail("not a reply");
        }
    }
    return r.finish(ok, std::move(reply), error);
}

}  // namespace vidrake::plugin
