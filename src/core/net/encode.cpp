#include "core/net/encode.h"

#include <QByteArray>

namespace encode {
QString encodeComponent(const QString& text) {
    // toPercentEncoding keeps letters, digits and "-._~" and encodes in upper case.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("!*'()")));
}
}  // namespace encode
