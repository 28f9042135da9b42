#include "core/parse/regexUtil.h"

#include <algorithm>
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

// A link found by the finders may not end with "#" either.
bool isLinkEnd(QChar c) {
    return c != u'#' && isUrlEnd(c);
}

// Whether "http://" or "https://" starts at `at`.
bool schemeAt(QStringView text, qsizetype at) {
    const QStringView rest = text.sliced(at);
    return rest.startsWith(u"http://") || rest.startsWith(u"https://");
}

// The characters of a host run: letters, digits, "." and "-".
bool isHostChar(QChar c) {
    return isAlnum(c) || c == u'.' || c == u'-';
}

// A host run right after one of these is not a host.
bool blocksHost(QChar c) {
    return isIn(c, u"_@/\\%+~&=?#$*^`");
}

// Two or more labels ([A-Za-z0-9] with inner hyphens), the last of two or more letters.
bool isBareHost(QStringView host) {
    const qsizetype lastDot = host.lastIndexOf(u'.');
    if (lastDot < 0) return false;
    const QStringView top = host.sliced(lastDot + 1);
    if (top.size() < 2) return false;
    for (QChar c : top)
        if (!isLetter(c)) return false;
    qsizetype labelStart = 0;
    while (labelStart <= lastDot) {
        const qsizetype dot = host.indexOf(u'.', labelStart);
        const QStringView label = host.sliced(labelStart, dot - labelStart);
        if (label.isEmpty() || !isAlnum(label.front()) || !isAlnum(label.back())) return false;
        labelStart = dot + 1;
    }
    return true;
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

namespace {

// The address pattern's leftmost greedy match from `from`. With `glued`, the two share-text
// exceptions apply: "#" never ends a link and a "," before "http(s)://" ends its run.
std::optional<Link> scanSchemeLink(QStringView text, qsizetype from, bool glued) {
    const qsizetype n = text.size();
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
        while (q < n && isUrlChar(text[q]) && !(glued && text[q] == u',' && schemeAt(text, q + 1)))
            ++q;
        for (qsizetype j = q - 1; j > p; --j) {
            if (glued ? isLinkEnd(text[j]) : isUrlEnd(text[j]))
                return Link{start, j + 1, text.sliced(start, j + 1 - start).toString()};
        }
        // No address starts here. The run holds no "http" after its first character
        // (those letters would have ended a match), so the search resumes after it.
        if (q > p + 1) from = std::max(from, q - 1);
    }
}

}  // namespace

std::optional<QString> matchFirst(QStringView text) {
    const std::optional<Link> link = scanSchemeLink(text, 0, false);
    if (!link) return std::nullopt;
    return link->address;
}

std::optional<Link> findSchemeLink(QStringView text, qsizetype from) {
    return scanSchemeLink(text, from, true);
}

std::optional<Link> findBareLink(QStringView text, qsizetype from) {
    const qsizetype n = text.size();
    qsizetype i = std::max<qsizetype>(from, 0);
    while (i < n) {
        if (!isHostChar(text[i])) {
            ++i;
            continue;
        }
        // A whole host run: every index is looked at once here and once above.
        const qsizetype hostStart = i;
        while (i < n && isHostChar(text[i])) ++i;
        if (i == n || text[i] != u'/') continue;
        if (hostStart > 0 && blocksHost(text[hostStart - 1])) continue;
        if (!isBareHost(text.sliced(hostStart, i - hostStart))) continue;
        qsizetype q = i + 1;
        while (q < n && isUrlChar(text[q]) && text[q] != u',') ++q;
        qsizetype end = q;
        while (!isLinkEnd(text[end - 1])) --end;  // stops at the "/" after the host
        return Link{
            hostStart, end,
            QStringLiteral("https://") + text.sliced(hostStart, end - hostStart).toString()};
    }
    return std::nullopt;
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
