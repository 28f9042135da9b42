#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Pattern checks that run in time proportional to the text, whatever it holds.
namespace regexUtil {

// The whole first match of
//   https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|]
// (case-sensitive, leftmost, greedy), or nothing.
std::optional<QString> matchFirst(QStringView text);

// Whether the text is an e-mail address by
//   ^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}$
bool isMatch(QStringView text);

}  // namespace regexUtil
