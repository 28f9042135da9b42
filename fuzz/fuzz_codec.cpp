// libFuzzer target for the plug-in message decoders. Every input goes through
// the value, method-call and reply decoders; whatever decodes must re-encode to
// exactly the same bytes (the encoding is canonical) and decode again to an
// equal value. Crashes, sanitizer reports and broken round trips are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plugin_api/Codec.h"

using namespace vidrake::plugin;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool sameBytes(const std::optional<Bytes>& encoded, ByteView input) {
    return encoded && encoded->size() == input.size() &&
           std::equal(encoded->begin(), encoded->end(), input.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    std::string why;

    if (const std::optional<Value> value = decodeValue(input, &why)) {
        const std::optional<Bytes> again = encodeValue(*value);
        require(sameBytes(again, input));
        const std::optional<Value> back = decodeValue(*again);
        require(back && *back == *value);
    } else {
        require(!why.empty());
    }

    why.clear();
    if (const std::optional<MethodCall> call = decodeMethodCall(input, &why)) {
        const std::optional<Bytes> again = encodeMethodCall(*call);
        require(sameBytes(again, input));
        const std::optional<MethodCall> back = decodeMethodCall(*again);
        require(back && *back == *call);
    } else {
        require(!why.empty());
    }

    why.clear();
    if (const std::optional<ReplyEnvelope> reply = decodeReply(input, &why)) {
        const std::optional<Bytes> again = encodeReply(*reply);
        require(sameBytes(again, input));
        const std::optional<ReplyEnvelope> back = decodeReply(*again);
        require(back && *back == *reply);
    } else {
        require(!why.empty());
    }
    return 0;
}
