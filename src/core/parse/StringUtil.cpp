#include "core/parse/StringUtil.h"

#include "core/parse/regexUtil.h"

namespace StringUtil {
namespace {

// Characters are counted as code points, so a title is never cut inside a
// surrogate pair.
qsizetype codePointCount(QStringView s) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString firstCodePoints(QStringView s, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < s.size(); ++taken) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++i;
    }
    return s.first(i).toString();
}

}  // namespace

std::optional<QString> getFirstUrl(QStringView text) {
    return regexUtil::matchFirst(text);
}

QString substring(const QString& title) {
    if (codePointCount(title) < 16) return title;
    return firstCodePoints(title, 15) + QStringLiteral("...");
}

QString biaozhunhua(const QString& title) {
    static const QStringView kReplaced = u"/\\\"|*?<> &@,.\uFF0C\u3002!#\uFF1A:";
    QString out = title;
    for (QChar& c : out) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        if (control || kReplaced.contains(c)) c = u'_';
    }
    if (codePointCount(out) <= 20) return out;
    return firstCodePoints(out, 19);
}

}  // namespace StringUtil
