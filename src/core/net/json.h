#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>

// Reading the members of the JSON that the services answer with.
namespace json {

// A member as text; a missing member, or one that is not text, is the empty text.
inline QString text(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

// A value that is a whole number a double holds exactly, or nothing.
inline std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || std::fabs(number) > 9.0e15) return std::nullopt;
    return static_cast<qint64>(number);
}

}  // namespace json
