#include "core/parse/regexUtil.h"

#include <array>
#include <string_view>

namespace regexUtil {
namespace {

bool isAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}
bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isIn(QChar c, QStringView set) {
    return c.unicode() < 0x80 && set.contains(c);
}

// Character classes of the address pattern, as a table over ASCII: bit 1 marks the
// characters an address may hold, bit 2 those it may end with.
constexpr std::array<unsigned char, 128> makeUrlClasses() {
    std::array<unsigned char, 128> t{};
    for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = 3;
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = 3;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = 3;
    for (char c : std::string_view("-+&@#/%=~_|")) t[static_cast<unsigned char>(c)] = 3;
    for (char c : std::string_view("?!:,.;")) t[static_cast<unsigned char>(c)] = 1;
    return t;
}
constexpr auto kUrlClasses = makeUrlClasses();

// The address body may hold these ...
bool isUrlChar(QChar c) {
    return c.unicode() < 0x80 && (kUrlClasses[c.unicode()] & 1);
}
// ... and must end with one of these.
bool isUrlEnd(QChar c) {
    return c.unicode() < 0x80 && (kUrlClasses[c.unicode()] & 2);
}

// [a-z0-9A-Z]+(-[a-z0-9A-Z]+)?
bool isLabel(QStringView label) {
    if (label.isEmpty() || !isAlnum(label.front()) || !isAlnum(label.back())) return false;
    bool hyphen = false;
    for (QChar c : label) {
        if (isAlnum(c)) continue;
        if (c != u'-' || hyphen) return false;
        hyphen = true;
    }
    return true;
}

}  // namespace

std::optional<QString> matchFirst(QStringView text) {
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(u"http", from);
        if (start < 0) return std::nullopt;
        from = start + 1;
        qsizetype p = start + 4;
        if (text.sliced(p).startsWith(u"s://")) {
            p += 4;
        } else if (text.sliced(p).startsWith(u"://")) {
            p += 3;
        } else {
            continue;
        }
        // Greedy run of body characters, then back off to the last one that may end
        // an address; the body needs at least one character before it.
        qsizetype q = p;
        while (q < n && isUrlChar(text[q])) ++q;
        for (qsizetype j = q - 1; j > p; --j) {
            if (isUrlEnd(text[j])) return text.sliced(start, j + 1 - start).toString();
        }
        // No address starts here. The run holds no "http" after its first character
        // (those letters would have ended a match), so the search resumes after it.
        if (q > p + 1) from = std::max(from, q - 1);
    }
}

bool isMatch(QStringView text) {
    const qsizetype at = text.indexOf(u'@');
    if (at < 0) return false;

    // Local part: a letter or digit, then one or more times an optional separator
    // followed by a letter or digit.
    const QStringView local = text.first(at);
    if (local.size() < 2) return false;
    bool afterSeparator = true;  // the first character must be a letter or digit
    for (QChar c : local) {
        if (isAlnum(c)) {
            afterSeparator = false;
        } else if (isIn(c, u"-|.") && !afterSeparator) {
            afterSeparator = true;
        } else {
            return false;
        }
    }
    if (afterSeparator) return false;

    // Domain: one or more labels each followed by ".", then two or more letters.
    const QStringView domain = text.sliced(at + 1);
    const qsizetype lastDot = domain.lastIndexOf(u'.');
    if (lastDot < 0) return false;
    const QStringView top = domain.sliced(lastDot + 1);
    if (top.size() < 2) return false;
    for (QChar c : top)
        if (!isLetter(c)) return false;
    qsizetype labelStart = 0;
    for (;;) {
        const qsizetype dot = domain.indexOf(u'.', labelStart);
        if (!isLabel(domain.sliced(labelStart, dot - labelStart))) return false;
        if (dot == lastDot) return true;
        labelStart = dot + 1;
    }
}

}  // namespace regexUtil
