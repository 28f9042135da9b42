// libFuzzer target for the reader of the cloud service's replies. Whatever answers in
// the service's place, every (status or no reply, body) must end in exactly one
// outcome of the operation, with the message that outcome needs; nothing may crash.
//
// Input: byte 0 picks the reading, byte 1 what a success must carry, bytes 2-3 the
// HTTP status (0 = no reply), the rest is the body.
#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/cloud/cloudReply.h"

using cloudReply::Expect;
using cloudReply::Outcome;
using cloudReply::Reading;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool same(const Outcome& a, const Outcome& b) {
    return a.kind == b.kind && a.message == b.message && a.results == b.results &&
           a.skipped == b.skipped && a.absentClass == b.absentClass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto reading = static_cast<Reading>(data[0] % 5);
    const auto expect = static_cast<Expect>(data[1] % 3);
    const int status = ((data[2] << 8) | data[3]) % 700;
    const QByteArray body(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    const bool ok2xx = status >= 200 && status <= 299;

    const Outcome out = cloudReply::read(reading, expect, status, body, QStringLiteral("断开"));
    switch (out.kind) {
        case Outcome::Kind::Success:
            check(out.message.isEmpty());
            // Only a 2xx reply, or a query's answer that the class does not exist.
            check(ok2xx || (expect == Expect::Results && status == 404 && out.absentClass));
            if (expect != Expect::Results) check(out.results.isEmpty() && out.skipped == 0);
            for (const QJsonValue& record : out.results) check(record.isObject());
            if (out.absentClass) check(out.results.isEmpty());
            break;
        case Outcome::Kind::Refused:
            check(!out.message.isEmpty());
            check(out.results.isEmpty() && !out.absentClass);
            check(reading != Reading::Network);
            check(!ok2xx || expect == Expect::BatchItems);
            break;
        case Outcome::Kind::Network:
            check(out.message.startsWith(QStringLiteral("网络请求错误:")));
            check(out.message.size() > 7);
            check(out.results.isEmpty() && !out.absentClass);
            check(status != 0 || out.message.endsWith(QStringLiteral("断开")));
            break;
        default:
            std::abort();
    }
    // No reply at all is always a network failure.
    if (status == 0) check(out.kind == Outcome::Kind::Network);
    // The same input reads the same way.
    check(same(out, cloudReply::read(reading, expect, status, body, QStringLiteral("断开"))));
    return 0;
}
