#pragma once

#include <QString>

namespace encode {
// Percent-encodes a text as a URI component: every UTF-8 byte other than A-Z, a-z,
// 0-9 and - _ . ! ~ * ' ( ) becomes "%" and two upper-case hexadecimal digits.
QString encodeComponent(const QString& text);
}  // namespace encode
