/*
 * Finds links in pasted text and shortens or cleans titles. Both link functions leave the
 * recognition to regexUtil and decide only which kind of link counts: one with a scheme comes
 * before a bare one, over the whole text in getFirstUrl and line by line in allUrls. Both title
 * functions measure and cut through the two code point helpers, so that their limits agree.
 */
#include "core/parse/StringUtil.h"

#include "core/parse/regexUtil.h"

#include <QSet>

#include <utility>

namespace StringUtil {
namespace {

// Characters are counted as code points, so a title is never cut inside a
// surrogate pair.
qsizetype codePointCount(QStringView s) {
    // A surrogate pair counts once, and so does a lone half: "a" followed by an emoji outside the
    // BMP has three QChars but gives 2.
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString firstCodePoints(QStringView s, qsizetype count) {
    // `i` counts QChars while `taken` counts code points. A text shorter than `count` comes back
    // whole.
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < s.size(); ++taken) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++i;
    }
    return s.first(i).toString();
}

}  // namespace

std::optional<QString> getFirstUrl(QStringView text) {
    // A link with a scheme wins even when a bare link stands before it.
    if (std::optional<regexUtil::Link> link = regexUtil::findSchemeLink(text)) {
        return std::move(link->address);
    }
    if (std::optional<regexUtil::Link> link = regexUtil::findBareLink(text)) {
        return std::move(link->address);
    }
    return std::nullopt;
}

QStringList allUrls(QStringView text) {
    QStringList out;
    QSet<QString> seen;
    // The set answers whether an address was seen, the list keeps the order. Addresses are
    // compared as exact text.
    const auto take = [&](QString address) {
        if (!seen.contains(address)) {
            seen.insert(address);
            out.append(std::move(address));
        }
    };
    qsizetype lineStart = 0;
    // With "<=" a text ending in a line break gets one last empty line, for which sliced() is
    // still valid. "\r\n" likewise yields an empty line between its two characters.
    while (lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && text[lineEnd] != u'\n' && text[lineEnd] != u'\r') {
            ++lineEnd;
        }
        const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        // Within a line, as in getFirstUrl: links with a scheme, else those without.
        bool schemed = false;
        for (qsizetype from = 0;;) {
            std::optional<regexUtil::Link> link = regexUtil::findSchemeLink(line, from);
            if (!link) break;
            schemed = true;
            // Searching on from the link's end is what moves the loop forward.
            from = link->end;
            take(std::move(link->address));
        }
        // Skipped entirely once the line gave a link with a scheme.
        for (qsizetype from = 0; !schemed;) {
            std::optional<regexUtil::Link> link = regexUtil::findBareLink(line, from);
            if (!link) break;
            from = link->end;
            take(std::move(link->address));
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

QString substring(const QString& title) {
    // 15 characters stay; 16 become 15 and the dots, 18 in all.
    if (codePointCount(title) < 16) return title;
    return firstCodePoints(title, 15) + QStringLiteral("...");
}

QString biaozhunhua(const QString& title) {
    static const QStringView kReplaced = u"/\\\"|*?<> &@,.\uFF0C\u3002!#\uFF1A:";
    QString out = title;
    // Each replacement is one QChar for one, so the length stays the same; halves of surrogate
    // pairs match nothing here and stay intact.
    for (QChar& c : out) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        if (control || kReplaced.contains(c)) c = u'_';
    }
    // 20 characters stay, 21 are cut to 19.
    if (codePointCount(out) <= 20) return out;
    return firstCodePoints(out, 19);
}

}  // namespace StringUtil
