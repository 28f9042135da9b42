#include <QtTest>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

#include "core/app/Global.h"
#include "core/net/encode.h"
#include "core/parse/StringUtil.h"
#include "core/parse/regexUtil.h"
#include "support/TestEnv.h"

namespace {

// The reference patterns, run by the backtracking engine. `\z` anchors at the very
// end of the text, as `$` does in the e-mail check.
const QRegularExpression kUrlReference(
    QStringLiteral(R"(https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|])"));
const QRegularExpression kMailReference(QStringLiteral(
    R"(^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}\z)"));

const QString kFillerPool = QStringLiteral("0123456789abcdefghijklmnopqrstuvw");

std::optional<QString> referenceUrl(const QString& text) {
    const QRegularExpressionMatch m = kUrlReference.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

QString randomFrom(QRandomGenerator& rng, const QStringList& tokens, int minCount, int maxCount) {
    QString out;
    const int count = minCount + int(rng.bounded(maxCount - minCount + 1));
    for (int i = 0; i < count; ++i) out += tokens[rng.bounded(int(tokens.size()))];
    return out;
}

QString reversed(QString s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// An encoded text around the given bytes, with fixed filler on both sides.
QString wrapped(const QByteArray& bytes) {
    return QStringLiteral("abcde") + reversed(QString::fromLatin1(bytes.toBase64())) +
           QStringLiteral("fghij");
}

bool isFiller(QChar c) {
    return kFillerPool.contains(c.toLower());
}

}  // namespace

class TextTest : public QObject {
    Q_OBJECT

private slots:
    void firstUrl_data();
    void firstUrl();
    void firstUrlAgreesWithReference();

    void mailAddress_data();
    void mailAddress();
    void mailAddressAgreesWithReference();

    void substring_data();
    void substring();
    void biaozhunhua_data();
    void biaozhunhua();

    void encodeComponent_data();
    void encodeComponent();
    void encodeComponentAscii();

    void base64RoundTrip_data();
    void base64RoundTrip();
    void base64Decode_data();
    void base64Decode();
    void randomString_data();
    void randomString();
    void randomStringDistribution();

    void uuid();
};

// ---- web addresses ----------------------------------------------------------

void TextTest::firstUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: no address
    QTest::newRow("share text")
        << QStringLiteral(
               "7.59 复制打开抖音，看看【标题】 https://v.douyin.com/RH7Gvmr/ 复制此链接")
        << QStringLiteral("https://v.douyin.com/RH7Gvmr/");
    QTest::newRow("runs into Chinese") << QStringLiteral("https://v.douyin.com/RH7Gvmr/复制此链接")
                                       << QStringLiteral("https://v.douyin.com/RH7Gvmr/");
    QTest::newRow("full stop") << QStringLiteral("see http://a.cn/x.")
                               << QStringLiteral("http://a.cn/x");
    QTest::newRow("comma") << QStringLiteral("http://a.cn/x, next")
                           << QStringLiteral("http://a.cn/x");
    QTest::newRow("semicolon") << QStringLiteral("http://a.cn/x;")
                               << QStringLiteral("http://a.cn/x");
    QTest::newRow("colon") << QStringLiteral("http://a.cn/x:") << QStringLiteral("http://a.cn/x");
    QTest::newRow("exclamation") << QStringLiteral("http://a.cn/x!")
                                 << QStringLiteral("http://a.cn/x");
    QTest::newRow("question") << QStringLiteral("http://a.cn/x?")
                              << QStringLiteral("http://a.cn/x");
    QTest::newRow("several trailing marks")
        << QStringLiteral("http://a.cn/x?!.,;:") << QStringLiteral("http://a.cn/x");
    QTest::newRow("marks inside kept") << QStringLiteral("http://a.cn/?q=1,2;b:c!d.")
                                       << QStringLiteral("http://a.cn/?q=1,2;b:c!d");
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://v.douyin.com/x") << QString();
    QTest::newRow("mixed-case scheme") << QStringLiteral("Http://v.douyin.com/x") << QString();
    QTest::newRow("one char after slashes") << QStringLiteral("http://a") << QString();
    QTest::newRow("two chars after slashes")
        << QStringLiteral("http://ab") << QStringLiteral("http://ab");
    QTest::newRow("only marks after slashes") << QStringLiteral("http://.?, http:/ x") << QString();
    QTest::newRow("first of two") << QStringLiteral("a http://one.cn/1 b https://two.cn/2")
                                  << QStringLiteral("http://one.cn/1");
    QTest::newRow("near miss before address")
        << QStringLiteral("http://a, https://. httpss://x https://b.cn")
        << QStringLiteral("https://b.cn");
    QTest::newRow("address inside failed run")
        << QStringLiteral("http://.?http://ab") << QStringLiteral("http://.?http://ab");
    QTest::newRow("http") << QStringLiteral("xhttp://x.cn/a") << QStringLiteral("http://x.cn/a");
    QTest::newRow("https") << QStringLiteral("xhttps://x.cn/a") << QStringLiteral("https://x.cn/a");
    QTest::newRow("no address") << QStringLiteral("复制此链接 www.douyin.com") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TextTest::firstUrl() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> want =
        expected.isEmpty() ? std::nullopt : std::optional<QString>(expected);
    QCOMPARE(referenceUrl(text), want);  // the table itself follows the pattern
    QCOMPARE(regexUtil::matchFirst(text), want);
    QCOMPARE(StringUtil::getFirstUrl(text), want);
}

void TextTest::firstUrlAgreesWithReference() {
    const QStringList tokens = {"http", "https", "http://", "https://", "://", "a", "b", ".", "?",
                                ",",    "-",     "/",       "#",        "中",  " ", "h", "s"};
    QRandomGenerator rng(20240601u);
    const int cases = 20000;
    int matched = 0;
    for (int i = 0; i < cases; ++i) {
        const QString text = randomFrom(rng, tokens, 1, 10);
        const std::optional<QString> want = referenceUrl(text);
        if (want) ++matched;
        const std::optional<QString> got = regexUtil::matchFirst(text);
        QVERIFY2(got == want, qPrintable(QStringLiteral("text \"%1\": got \"%2\", want \"%3\"")
                                             .arg(text, got.value_or(QStringLiteral("<none>")),
                                                  want.value_or(QStringLiteral("<none>")))));
    }
    QVERIFY2(matched >= cases / 5 && matched <= cases * 4 / 5,
             qPrintable(
                 QStringLiteral("%1 of %2 random texts hold an address").arg(matched).arg(cases)));
}

// ---- e-mail addresses -------------------------------------------------------

void TextTest::mailAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("ab@qq.com") << true;
    QTest::newRow("one-char local part") << QStringLiteral("a@qq.com") << false;
    QTest::newRow("dot in local part") << QStringLiteral("a.b@x.cn") << true;
    QTest::newRow("two dots in local part") << QStringLiteral("a..b@x.cn") << false;
    QTest::newRow("leading dot") << QStringLiteral(".ab@x.cn") << false;
    QTest::newRow("trailing dot") << QStringLiteral("ab.@x.cn") << false;
    QTest::newRow("bar in local part") << QStringLiteral("a|b@x.cn") << true;
    QTest::newRow("hyphen and dot alternate") << QStringLiteral("a-b.c|d@x.cn") << true;
    QTest::newRow("hyphen then dot") << QStringLiteral("a-.b@x.cn") << false;
    QTest::newRow("hyphen in label") << QStringLiteral("ab@a-b.cn") << true;
    QTest::newRow("double hyphen in label") << QStringLiteral("ab@a--b.cn") << false;
    QTest::newRow("two hyphens in label") << QStringLiteral("ab@a-b-c.cn") << false;
    QTest::newRow("leading hyphen in label") << QStringLiteral("ab@-a.cn") << false;
    QTest::newRow("trailing hyphen in label") << QStringLiteral("ab@a-.cn") << false;
    QTest::newRow("one-letter top level") << QStringLiteral("ab@x.c") << false;
    QTest::newRow("digit in top level") << QStringLiteral("ab@x.c1") << false;
    QTest::newRow("several labels") << QStringLiteral("ab@x.y.com") << true;
    QTest::newRow("hyphen labels") << QStringLiteral("ab@x-1.y-2.com") << true;
    QTest::newRow("upper case") << QStringLiteral("AB@X.COM") << true;
    QTest::newRow("two at signs") << QStringLiteral("ab@@x.cn") << false;
    QTest::newRow("at sign in domain") << QStringLiteral("ab@x@y.cn") << false;
    QTest::newRow("empty label") << QStringLiteral("ab@x..cn") << false;
    QTest::newRow("no label") << QStringLiteral("ab@.cn") << false;
    QTest::newRow("no dot") << QStringLiteral("ab@cn") << false;
    QTest::newRow("no at sign") << QStringLiteral("ab.qq.com") << false;
    QTest::newRow("trailing newline") << QStringLiteral("a1@b.cn\n") << false;
    QTest::newRow("leading space") << QStringLiteral(" ab@qq.com") << false;
    QTest::newRow("non-ASCII letter in local part") << QStringLiteral("äb@x.cn") << false;
    QTest::newRow("non-ASCII letter in label") << QStringLiteral("ab@中.cn") << false;
    QTest::newRow("non-ASCII letter in top level") << QStringLiteral("ab@x.cé") << false;
    QTest::newRow("empty") << QString() << false;
}

void TextTest::mailAddress() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(kMailReference.match(text).hasMatch(), accepted);  // the table follows the pattern
    QCOMPARE(regexUtil::isMatch(text), accepted);
}

void TextTest::mailAddressAgreesWithReference() {
    // Texts shaped like addresses (local part, "@", domain, top level) from a small
    // alphabet, so that a good share is accepted and the rest fails in every part.
    // Repeated entries weigh the draw.
    const QStringList local = {"a", "B", "1", "a", "B", "1", "a-", "B.", "1|", "."};
    const QStringList at = {"@", "@", "@", "@", "@", "@", "@@", ""};
    const QStringList domain = {"a", "x", "1", "B", "a", "x", "B", "x.", "-", "."};
    const QStringList top = {"x", "B", "a", "x", "B", "a", "x", "B", "a", "1", "\n", "é"};
    QRandomGenerator rng(7301u);
    const int cases = 20000;
    int accepted = 0;
    for (int i = 0; i < cases; ++i) {
        const QString text = randomFrom(rng, local, 2, 4) + randomFrom(rng, at, 1, 1) +
                             randomFrom(rng, domain, 1, 4) + QStringLiteral(".") +
                             randomFrom(rng, top, 2, 3);
        const bool want = kMailReference.match(text).hasMatch();
        if (want) ++accepted;
        QVERIFY2(regexUtil::isMatch(text) == want,
                 qPrintable(QStringLiteral("text \"%1\": want %2").arg(text).arg(want)));
    }
    QVERIFY2(accepted >= cases / 20 && accepted <= cases * 4 / 5,
             qPrintable(QStringLiteral("%1 of %2 random texts accepted").arg(accepted).arg(cases)));
}

// ---- shortening and file names ---------------------------------------------

void TextTest::substring_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("15 chars") << QStringLiteral("abcdefghijklmno")
                              << QStringLiteral("abcdefghijklmno");
    QTest::newRow("16 chars") << QStringLiteral("abcdefghijklmnop")
                              << QStringLiteral("abcdefghijklmno...");
    QTest::newRow("15 Chinese") << QStringLiteral("一二三四五六七八九十一二三四五")
                                << QStringLiteral("一二三四五六七八九十一二三四五");
    QTest::newRow("17 Chinese") << QStringLiteral("一二三四五六七八九十一二三四五六七")
                                << QStringLiteral("一二三四五六七八九十一二三四五...");
    QTest::newRow("15 emoji") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                              << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    QTest::newRow("16 emoji") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                              << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀...");
    QTest::newRow("emoji at the cut")
        << QStringLiteral("abcdefghijklmn😀😀") << QStringLiteral("abcdefghijklmn😀...");
}

void TextTest::substring() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(StringUtil::substring(title), expected);
}

void TextTest::biaozhunhua_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    const QString replaced = QStringLiteral("/\\\"|*?<> &@,.，。!#：:");
    QCOMPARE(replaced.size(), 19);
    for (QChar c : replaced)
        QTest::addRow("replaces U+%04X", unsigned(c.unicode()))
            << QStringLiteral("x") + c + QStringLiteral("y") << QStringLiteral("x_y");
    QTest::newRow("all of them") << replaced << QString(19, u'_');
    for (char16_t c = 0; c < 0x20; ++c)
        QTest::addRow("control U+%04X", unsigned(c))
            << QStringLiteral("x") + QChar(c) + QStringLiteral("y") << QStringLiteral("x_y");
    QTest::newRow("control U+007F") << QStringLiteral("x\x7Fy") << QStringLiteral("x_y");
    QTest::newRow("title over lines")
        << QStringLiteral("第一行\r\n第二行\t完") << QStringLiteral("第一行__第二行_完");
    QTest::newRow("beyond U+007F kept")
        << QStringLiteral("a\u0080b\u00A0c") << QStringLiteral("a\u0080b\u00A0c");
    QTest::newRow("example") << QStringLiteral("a/b c.d") << QStringLiteral("a_b_c_d");
    QTest::newRow("others kept") << QStringLiteral("a-b_c(d)'e；f中")
                                 << QStringLiteral("a-b_c(d)'e；f中");
    QTest::newRow("20 chars") << QStringLiteral("abcdefghijklmnopqrst")
                              << QStringLiteral("abcdefghijklmnopqrst");
    QTest::newRow("21 chars") << QStringLiteral("abcdefghijklmnopqrstu")
                              << QStringLiteral("abcdefghijklmnopqrs");
    QTest::newRow("21 chars replaced then cut")
        << QStringLiteral("aaaaaaaaaa/bbbbbbbbbb") << QStringLiteral("aaaaaaaaaa_bbbbbbbb");
    QTest::newRow("20 with emoji")
        << QStringLiteral("abcdefghijklmnopqrs😀") << QStringLiteral("abcdefghijklmnopqrs😀");
    QTest::newRow("emoji at the cut")
        << QStringLiteral("abcdefghijklmnopqr😀xy") << QStringLiteral("abcdefghijklmnopqr😀");
    QTest::newRow("21 Chinese") << QStringLiteral("一二三四五六七八九十一二三四五六七八九十一")
                                << QStringLiteral("一二三四五六七八九十一二三四五六七八九");
}

void TextTest::biaozhunhua() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(StringUtil::biaozhunhua(title), expected);
}

// ---- percent encoding -------------------------------------------------------

void TextTest::encodeComponent_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("colon") << QStringLiteral(":") << QStringLiteral("%3A");
    QTest::newRow("slash") << QStringLiteral("/") << QStringLiteral("%2F");
    QTest::newRow("space") << QStringLiteral(" ") << QStringLiteral("%20");
    QTest::newRow("percent") << QStringLiteral("%") << QStringLiteral("%25");
    QTest::newRow("Chinese") << QStringLiteral("中") << QStringLiteral("%E4%B8%AD");
    QTest::newRow("emoji") << QStringLiteral("😀") << QStringLiteral("%F0%9F%98%80");
    QTest::newRow("address") << QStringLiteral("https://v.douyin.com/RH7Gvmr/")
                             << QStringLiteral("https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F");
    QTest::newRow("query") << QStringLiteral("a=1&b=2#c?d+e@f")
                           << QStringLiteral("a%3D1%26b%3D2%23c%3Fd%2Be%40f");
    QTest::newRow("kept marks") << QStringLiteral("-_.!~*'()") << QStringLiteral("-_.!~*'()");
    QTest::newRow("letters and digits")
        << QStringLiteral("AZaz09Vidrake") << QStringLiteral("AZaz09Vidrake");
}

void TextTest::encodeComponent() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(encode::encodeComponent(text), expected);
}

void TextTest::encodeComponentAscii() {
    // Every ASCII character on its own: kept when it is a letter, a digit or one of
    // the nine marks, otherwise "%" and two upper-case hexadecimal digits.
    const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    for (int b = 0; b < 0x80; ++b) {
        const char c = char(b);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || kept.contains(c);
        const QString expected = keep ? QString(QLatin1Char(c)) : QString::asprintf("%%%02X", b);
        QCOMPARE(encode::encodeComponent(QString(QLatin1Char(c))), expected);
    }
}

// ---- stored-text obfuscation and random texts -------------------------------

void TextTest::base64RoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base64");  // standard Base64 of the UTF-8 bytes
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one byte") << QStringLiteral("a") << QStringLiteral("YQ==");
    QTest::newRow("two bytes") << QStringLiteral("ab") << QStringLiteral("YWI=");
    QTest::newRow("three bytes") << QStringLiteral("abc") << QStringLiteral("YWJj");
    QTest::newRow("ASCII") << QStringLiteral("Hello, world!")
                           << QStringLiteral("SGVsbG8sIHdvcmxkIQ==");
    QTest::newRow("Chinese") << QStringLiteral("中文") << QStringLiteral("5Lit5paH");
    QTest::newRow("emoji") << QStringLiteral("😀") << QStringLiteral("8J+YgA==");
    QTest::newRow("leading byte-order mark")
        << QStringLiteral("\uFEFFab") << QStringLiteral("77u/YWI=");
    QString longText;
    while (longText.size() < 1000) longText += QStringLiteral("标题 title 😀/");
    longText.truncate(1000);
    QTest::newRow("1000 chars") << longText << QString::fromLatin1(longText.toUtf8().toBase64());
}

void TextTest::base64RoundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, base64);
    const QString encoded = global::encode_base64(text);
    QCOMPARE(encoded.size(), base64.size() + 10);
    QCOMPARE(encoded.mid(5, base64.size()), reversed(base64));
    const QString filler = encoded.first(5) + encoded.last(5);
    QVERIFY2(std::all_of(filler.cbegin(), filler.cend(), isFiller), qPrintable(encoded));
    QCOMPARE(global::decode_base64(encoded), text);
}

void TextTest::base64Decode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString undecodable = QStringLiteral("...");
    QTest::newRow("empty") << QString() << undecodable;
    QTest::newRow("9 chars") << QStringLiteral("123456789") << undecodable;
    QTest::newRow("10 chars") << QStringLiteral("0123456789") << QString();
    QTest::newRow("Chinese") << QStringLiteral("abcdeHap5tiL5fghij") << QStringLiteral("中文");
    QTest::newRow("filler not looked at")
        << QStringLiteral("!?中 .=EWY!?中 .") << QStringLiteral("aa");
    QTest::newRow("middle not Base64") << QStringLiteral("abcde*!*!fghij") << undecodable;
    QTest::newRow("middle not ASCII") << QStringLiteral("abcde5Lit中fghij") << undecodable;
    QTest::newRow("invalid UTF-8") << wrapped(QByteArray("\xFF\xFE", 2)) << undecodable;
    QTest::newRow("cut UTF-8 sequence") << wrapped(QByteArray("\xE4\xB8", 2)) << undecodable;
    QTest::newRow("encoded surrogate") << wrapped(QByteArray("\xED\xA0\x80", 3)) << undecodable;
}

void TextTest::base64Decode() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(global::decode_base64(text), expected);
}

void TextTest::randomString_data() {
    QTest::addColumn<int>("length");
    for (int n : {0, 1, 5, 33, 200}) QTest::addRow("%d", n) << n;
}

void TextTest::randomString() {
    QFETCH(int, length);
    const QString s = global::randomString(length);
    QCOMPARE(s.size(), qsizetype(length));
    QVERIFY2(std::all_of(s.cbegin(), s.cend(), isFiller), qPrintable(s));
}

void TextTest::randomStringDistribution() {
    QSet<QChar> seen;
    int letters = 0;
    int upper = 0;
    for (int i = 0; i < 1000; ++i) {
        for (QChar c : global::randomString(20)) {
            QVERIFY2(isFiller(c), qPrintable(QString(c)));
            seen.insert(c.toLower());
            if (c.isLetter()) {
                ++letters;
                if (c.isUpper()) ++upper;
            }
        }
    }
    // 20 000 draws from 33 characters reach every one of them; letters are upper
    // case about half of the time.
    QCOMPARE(seen.size(), kFillerPool.size());
    QVERIFY2(upper > letters * 2 / 5 && upper < letters * 3 / 5,
             qPrintable(QStringLiteral("%1 of %2 letters upper case").arg(upper).arg(letters)));
}

void TextTest::uuid() {
    static const QRegularExpression shape(QStringLiteral(
        R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\z)"));
    QSet<QString> all;
    for (int i = 0; i < 1000; ++i) {
        const QString id = global::getUUID();
        QCOMPARE(id.size(), 36);
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        all.insert(id);
    }
    QCOMPARE(all.size(), 1000);
}

VIDRAKE_TEST_GUILESS_MAIN(TextTest)
#include "tst_text.moc"
