// libFuzzer target for the reader of the parse service's reply. Whatever the
// service (or whoever answers in its place) sends must be either read into the
// four fields or refused with a reason; nothing may crash.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/parse/videoRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    videoRequest::ParseReply reply;
    const QString error = videoRequest::decodeReply(body, &reply);
    if (!error.isEmpty()) {
        // A refused reply leaves nothing half-read behind.
        if (reply.status != 0 || !reply.title.isEmpty() || !reply.img.isEmpty() ||
            !reply.url.isEmpty())
            std::abort();
    }
    return 0;
}
