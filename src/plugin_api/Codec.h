#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/Value.h"

// The binary encoding of values and of the method envelopes that travel over a
// plug-in channel.
//
// Value: one tag byte, then its payload.
//   0x00 null            0x01 false          0x02 true
//   0x03 int32: 4 bytes little-endian         0x04 int64: 8 bytes little-endian
//   0x05 double: the 8 bytes of its IEEE 754 bit pattern, little-endian
//   0x06 text:  length, then that many bytes of UTF-8
//   0x07 bytes: length, then the bytes
//   0x08 list:  count, then that many values
//   0x09 map:   count, then that many key/value pairs, keys strictly ascending in
//               Value's order (so no key repeats)
// Lengths and counts are unsigned LEB128 varints of at most 5 bytes, written in
// their shortest form, at most 0xFFFFFFFF.
// Lists and maps nest at most kMaxDepth deep.
//
// Method call:  'C', the method name (length + UTF-8), the argument value.
// Reply:        'S', the result value                                (success)
//               'E', code (length + UTF-8), message (length + UTF-8),
//                    details value                                   (error)
//               'N'                                                  (not implemented)
//
// The encoding is canonical: every accepted message re-encodes to the same bytes.
// Decoding is total: a truncated, over-long, wrongly tagged, too deeply nested,
// non-canonical or trailing-garbage message, or a text that is not UTF-8, is an
// error, never a crash; nothing is allocated before the remaining input shows it
// can hold what a length or count announces.
namespace vidrake::plugin {

inline constexpr int kMaxDepth = 64;

struct MethodCall {
    std::string method;
    Value arguments;  // null when the call has none

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct ReplyEnvelope {
    enum class Kind : std::uint8_t { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    Value result;  // success
    std::string errorCode;
    std::string errorMessage;
    Value errorDetails;

    static ReplyEnvelope success(Value result);
    static ReplyEnvelope error(std::string code, std::string message = {}, Value details = {});
    static ReplyEnvelope notImplemented();

    friend bool operator==(const ReplyEnvelope&, const ReplyEnvelope&) = default;
};

bool isValidUtf8(std::string_view text);

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Each encoder fails (nullopt, with the reason in *error) on a text that is not
// UTF-8, a container nested deeper than kMaxDepth, or a length above 0xFFFFFFFF.
std::optional<Bytes> encodeValue(const Value& value, std::string* error = nullptr);
std::optional<Bytes> encodeMethodCall(const MethodCall& call, std::string* error = nullptr);
std::optional<Bytes> encodeReply(const ReplyEnvelope& reply, std::string* error = nullptr);

// Each decoder reads exactly one whole message.
std::optional<Value> decodeValue(ByteView bytes, std::string* error = nullptr);
std::optional<MethodCall> decodeMethodCall(ByteView bytes, std::string* error = nullptr);
std::optional<ReplyEnvelope> decodeReply(ByteView bytes, std::string* error = nullptr);

}  // namespace vidrake::plugin
