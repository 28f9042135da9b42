// libFuzzer target for the text wrapping of cloud record fields. Any text that
// goes through encode_base64 must come back unchanged from decode_base64, and
// decode_base64 must survive anything another client (or a hostile record) holds.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/app/Global.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Round trip of a well-formed text (invalid UTF-8 becomes U+FFFD, so the text
    // is valid Unicode, which is all a record field can hold).
    const QString text = QString::fromUtf8(bytes);
    const QString wrapped = global::encode_base64(text);
    if (global::decode_base64(wrapped) != text) std::abort();

    // Whatever a record holds: as UTF-8, and as raw UTF-16 code units (lone
    // surrogates included).
    (void)global::decode_base64(text);
    const QString units(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    (void)global::decode_base64(units);
    return 0;
}
