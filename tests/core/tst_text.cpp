/*
 * Checks the text helpers by comparing their results with fixed tables, with independent patterns
 * and with properties that must hold. Links and e-mail addresses are checked twice: table rows pin
 * the chosen cases, then 20,000 seeded random texts are compared with a reference pattern or, for
 * the link finder, with the simpler matcher. Address expiry is judged against a fixed "now" passed
 * into each call, so the results don't depend on the day the tests run. Local times in the
 * expected texts do depend on the time zone, which main sets before the tests start. Encoded and
 * random texts have random parts, so there the tests check length, character set and round trip
 * instead of exact output.
 */
#include <QtTest>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

#include "core/app/Global.h"
#include "core/net/encode.h"
#include "core/parse/StringUtil.h"
#include "core/parse/addressExpiry.h"
#include "core/parse/regexUtil.h"
#include "support/TestEnv.h"

namespace {

// The reference patterns, run by the backtracking engine. `\z` anchors at the very
// end of the text, as `$` does in the e-mail check.
const QRegularExpression kUrlReference(
    QStringLiteral(R"(https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|])"));
// The local part is runs of letters and digits, each optionally followed by one mark ("-", "|" or
// "."), and then one more letter or digit before the "@". It therefore has at least two characters
// and never ends in a mark. Each domain label allows a single inner hyphen, and the last part is
// two or more letters.
const QRegularExpression kMailReference(QStringLiteral(
    R"(^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}\z)"));

// Ten digits and the letters a to w, 33 characters in all. They are stored in lower case only, so
// a comparison has to fold case first. The distribution test compares its count of distinct
// characters with this size.
const QString kFillerPool = QStringLiteral("0123456789abcdefghijklmnopqrstuvw");

std::optional<QString> referenceUrl(const QString& text) {
    const QRegularExpressionMatch m = kUrlReference.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

// Joins a random number of tokens, with both bounds included: for 1 and 10, bounded(10) gives 0 to
// 9, so 1 to 10 tokens. The limits count tokens, not characters. The token list must not be empty,
// and equal bounds give exactly that many tokens.
QString randomFrom(QRandomGenerator& rng, const QStringList& tokens, int minCount, int maxCount) {
    QString out;
    const int count = minCount + int(rng.bounded(maxCount - minCount + 1));
    for (int i = 0; i < count; ++i) out += tokens[rng.bounded(int(tokens.size()))];
    return out;
}

// Works on a copy and swaps single UTF-16 units. That suits Base64, which is plain ASCII; a text
// with surrogate pairs would come out broken.
QString reversed(QString s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// An encoded text around the given bytes, with fixed filler on both sides.
QString wrapped(const QByteArray& bytes) {
    // The layout that decode_base64 expects: five filler characters, the Base64 text backwards,
    // five filler characters. The bytes "aa" are "YWE=" in Base64, so "=EWY" stands in the middle.
    // Taking raw bytes allows rows whose content is not valid UTF-8, which encode_base64 could not
    // produce from a text.
    return QStringLiteral("abcde") + reversed(QString::fromLatin1(bytes.toBase64())) +
           QStringLiteral("fghij");
}

// Folding to lower case lets "A" count as filler, since the random texts mix both cases. The
// letters x, y and z are refused in either case.
bool isFiller(QChar c) {
    return kFillerPool.contains(c.toLower());
}

}  // namespace

// Qt Test runs the private slots as tests. A slot named with the suffix _data fills the table for
// the slot of the same name, which then runs once per row. A new case usually needs only a new
// row; a new test must be declared here as a slot to be run at all.
class TextTest : public QObject {
    Q_OBJECT

private slots:
    void firstUrl_data();
    void firstUrl();
    void firstUrlAgreesWithReference();
    void shareTextLinks_data();
    void shareTextLinks();
    void linksTheOldRuleFoundStayTheSame();
    void allUrls_data();
    void allUrls();
    void allUrlsOfAPastedBlock();

    void addressExpiry_data();
    void addressExpiry();
    void refreshMargin_data();
    void refreshMargin();
    void addressState_data();
    void addressState();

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
    // An empty cell stands for "no result", because a found address can't be empty. The test turns
    // it into nullopt before comparing.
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
    // Marks are dropped only at the end of the run. The "?", ",", ";", ":" and "!" inside stay
    // because an accepted character follows them; only the last full stop goes.
    QTest::newRow("marks inside kept") << QStringLiteral("http://a.cn/?q=1,2;b:c!d.")
                                       << QStringLiteral("http://a.cn/?q=1,2;b:c!d");
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://v.douyin.com/x") << QString();
    QTest::newRow("mixed-case scheme") << QStringLiteral("Http://v.douyin.com/x") << QString();
    QTest::newRow("one char after slashes") << QStringLiteral("http://a") << QString();
    QTest::newRow("two chars after slashes")
        << QStringLiteral("http://ab") << QStringLiteral("http://ab");
    // After the slashes comes ".?,", with no character the closing class accepts before the space,
    // and "http:/" has one slash too few. Neither start may yield a result.
    QTest::newRow("only marks after slashes") << QStringLiteral("http://.?, http:/ x") << QString();
    QTest::newRow("first of two") << QStringLiteral("a http://one.cn/1 b https://two.cn/2")
                                  << QStringLiteral("http://one.cn/1");
    // Several starts fail before the real one: "a," leaves one usable character, "." leaves none,
    // and "httpss" is no scheme. The search has to go on after each failure instead of giving up
    // at the first.
    QTest::newRow("near miss before address")
        << QStringLiteral("http://a, https://. httpss://x https://b.cn")
        << QStringLiteral("https://b.cn");
    QTest::newRow("address inside failed run")
        << QStringLiteral("http://.?http://ab") << QStringLiteral("http://.?http://ab");
    // No word boundary is asked for before the scheme: the "x" is skipped and the match starts at
    // the "h".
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
    // Checking the row against the reference first separates two kinds of failure. If this line
    // fails the expected value is wrong; if only a later line fails the function under test is.
    QCOMPARE(referenceUrl(text), want);  // the table itself follows the pattern
    QCOMPARE(regexUtil::matchFirst(text), want);
    // For these rows the link finder must agree with matchFirst. Texts where the two may differ,
    // such as those with a glued "#", belong in the table of share texts.
    QCOMPARE(StringUtil::getFirstUrl(text), want);
}

void TextTest::firstUrlAgreesWithReference() {
    // The tokens are broken pieces of addresses, so a scheme can come whole or be put together
    // from "http", "s" and "://". The marks and "中" then end or spoil the run at random places.
    const QStringList tokens = {"http", "https", "http://", "https://", "://", "a", "b", ".", "?",
                                ",",    "-",     "/",       "#",        "中",  " ", "h", "s"};
    // A fixed seed repeats the same draws on each run, so a failing text can be reproduced.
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
    // Guards the generator, not the matcher. Between 4,000 and 16,000 of the 20,000 texts must
    // hold an address; otherwise the agreement would rest almost wholly on hits or on misses. A
    // change to the tokens or lengths can trip this.
    QVERIFY2(matched >= cases / 5 && matched <= cases * 4 / 5,
             qPrintable(
                 QStringLiteral("%1 of %2 random texts hold an address").arg(matched).arg(cases)));
}

// ---- the link a person sees ------------------------------------------------

namespace {

struct ShareText {
    const char* tag;
    QString text;
    QString expected;  // the link a person would click; empty when there is none
};

// One row per shape of share text (or of a near miss).
const QList<ShareText>& shareTexts() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // Two tests read it: one row by row, the other with all texts joined by line breaks. A text
    // must therefore hold no line break itself, or it would count as several lines there.
    static const QList<ShareText> rows = {
        // Apps' share texts.
        {"Douyin",
         QStringLiteral("8.92 复制打开抖音，看看【海边的作品】周末去海边 #旅行 #日常 "
                        "https://v.douyin.com/iRNBho6u/ Mdl:/ 04/12 J@v.fb"),
         QStringLiteral("https://v.douyin.com/iRNBho6u/")},
        {"Douyin without scheme",
         QStringLiteral("v.douyin.com/iRNBho6u/ 复制此链接，打开Dou音搜索，直接观看视频！"),
         QStringLiteral("https://v.douyin.com/iRNBho6u/")},
        {"Kuaishou, # glued on",
         QStringLiteral("https://v.kuaishou.com/s/2HQJVqr/#快手 该作品在快手被播放过1.2万次，"
                        "点击链接，打开【快手】直接观看！"),
         QStringLiteral("https://v.kuaishou.com/s/2HQJVqr/")},
        {"Bilibili", QStringLiteral("【猫咪合集-哔哩哔哩】 https://b23.tv/AbC123"),
         QStringLiteral("https://b23.tv/AbC123")},
        {"Bilibili without scheme", QStringLiteral("【猫咪合集-哔哩哔哩】b23.tv/AbC123"),
         QStringLiteral("https://b23.tv/AbC123")},
        {"Xiaohongshu",
         QStringLiteral("做饭日记 小红书笔记 http://xhslink.com/a/Xy7abcD9，复制本条信息，"
                        "打开【小红书】App查看精彩内容！"),
         QStringLiteral("http://xhslink.com/a/Xy7abcD9")},
        {"Weibo", QStringLiteral("分享 @小明 的微博视频 http://t.cn/A6abcDeF"),
         QStringLiteral("http://t.cn/A6abcDeF")},
        {"TikTok without scheme", QStringLiteral("Check out this video! vm.tiktok.com/ZMabc123/"),
         QStringLiteral("https://vm.tiktok.com/ZMabc123/")},
        {"TikTok", QStringLiteral("#fyp https://vm.tiktok.com/ZMabc123/?k=1 ok"),
         QStringLiteral("https://vm.tiktok.com/ZMabc123/?k=1")},
        {"Xigua", QStringLiteral("老街美食 - 西瓜视频 https://v.ixigua.com/iRbcDeF/"),
         QStringLiteral("https://v.ixigua.com/iRbcDeF/")},
        {"Pipixia", QStringLiteral("https://h5.pipix.com/s/Ab1cD2e/ 皮皮虾，一个让你笑出腹肌的app"),
         QStringLiteral("https://h5.pipix.com/s/Ab1cD2e/")},
        {"Zhihu",
         QStringLiteral("【怎样做蛋糕？】https://www.zhihu.com/zvideo/1234567890123456789"
                        "?utm_source=wechat_session&utm_medium=social&utm_id=0 复制链接"),
         QStringLiteral("https://www.zhihu.com/zvideo/1234567890123456789"
                        "?utm_source=wechat_session&utm_medium=social&utm_id=0")},
        {"plain page link", QStringLiteral("看这个 https://example.com/watch?v=ab_c&t=10s."),
         QStringLiteral("https://example.com/watch?v=ab_c&t=10s")},
        {"no link", QStringLiteral("周末去海边玩 复制此链接，打开抖音搜索，直接观看视频！"),
         QString()},
        // Glued shapes.
        {"runs into Chinese", QStringLiteral("https://v.douyin.com/RH7Gvmr/复制此链接"),
         QStringLiteral("https://v.douyin.com/RH7Gvmr/")},
        {"runs into Chinese without scheme", QStringLiteral("看看b23.tv/AbC123哔哩哔哩"),
         QStringLiteral("https://b23.tv/AbC123")},
        {"# glued after a mark", QStringLiteral("https://a.cn/x?#"),
         QStringLiteral("https://a.cn/x")},
        {"several # glued", QStringLiteral("https://a.cn/s/x/##热门"),
         QStringLiteral("https://a.cn/s/x/")},
        {"# inside kept", QStringLiteral("https://a.cn/#/video/1 看"),
         QStringLiteral("https://a.cn/#/video/1")},
        {"comma-joined", QStringLiteral("https://a.com/x,https://b.com/y"),
         QStringLiteral("https://a.com/x")},
        {"comma-joined, http", QStringLiteral("http://a.com/x,http://b.com/y"),
         QStringLiteral("http://a.com/x")},
        {"comma inside kept", QStringLiteral("https://a.cn/?q=1,2&r=http"),
         QStringLiteral("https://a.cn/?q=1,2&r=http")},
        {"link inside a query kept", QStringLiteral("https://a.cn/go?u=https://b.cn/v"),
         QStringLiteral("https://a.cn/go?u=https://b.cn/v")},
        {"scheme before an earlier bare link",
         QStringLiteral("b23.tv/AbC123 看 https://v.douyin.com/x/"),
         QStringLiteral("https://v.douyin.com/x/")},
        {"bare, trailing marks", QStringLiteral("打开 b23.tv/AbC123. 看看"),
         QStringLiteral("https://b23.tv/AbC123")},
        {"bare, comma-joined", QStringLiteral("b23.tv/a1,b23.tv/b2"),
         QStringLiteral("https://b23.tv/a1")},
        {"bare, # glued", QStringLiteral("v.kuaishou.com/s/2HQJVqr/#快手"),
         QStringLiteral("https://v.kuaishou.com/s/2HQJVqr/")},
        {"bare, in brackets", QStringLiteral("(链接:b23.tv/AbC123)"),
         QStringLiteral("https://b23.tv/AbC123")},
        {"bare, slash only", QStringLiteral("xhslink.com/ 打开"),
         QStringLiteral("https://xhslink.com/")},
        {"bare, digits label", QStringLiteral("163.com/v/1"),
         QStringLiteral("https://163.com/v/1")},
        {"bare, hyphen label", QStringLiteral("my-site.cn/v"),
         QStringLiteral("https://my-site.cn/v")},
        // Not links.
        {"e-mail", QStringLiteral("联系 ab@qq.com 获取原片"), QString()},
        {"e-mail with a path", QStringLiteral("ab@qq.com/x"), QString()},
        {"decimal number", QStringLiteral("评分 3.14/5 分"), QString()},
        {"decimal numbers", QStringLiteral("1.5倍速 2.0/3.0"), QString()},
        {"file names", QStringLiteral("保存为 a.mp4/ 或 clip.mov 文件"), QString()},
        {"abbreviation", QStringLiteral("e.g. 例如 i.e./"), QString()},
        {"version number", QStringLiteral("版本 v1.2.3/ 更新"), QString()},
        {"host without a path", QStringLiteral("复制此链接 www.douyin.com"), QString()},
        {"part of a path", QStringLiteral("/home/me/b23.tv/x"), QString()},
        {"after an underscore", QStringLiteral("user_b23.tv/x"), QString()},
        {"one-letter top level", QStringLiteral("a.b/x"), QString()},
        {"empty label", QStringLiteral("a..cn/x"), QString()},
        {"leading hyphen", QStringLiteral("-a.cn/x"), QString()},
        {"upper-case scheme", QStringLiteral("HTTPS://v.douyin.com/x"), QString()},
    };
    return rows;
}

}  // namespace

void TextTest::shareTextLinks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    for (const ShareText& row : shareTexts()) QTest::newRow(row.tag) << row.text << row.expected;
}

void TextTest::shareTextLinks() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> want =
        expected.isEmpty() ? std::nullopt : std::optional<QString>(expected);
    // Compares with the link a person would click, not with the reference pattern. Here the finder
    // completes bare links and cuts a glued "#", which matchFirst does not do.
    QCOMPARE(StringUtil::getFirstUrl(text), want);
    // One share text: allUrls finds the same link first.
    QCOMPARE(StringUtil::allUrls(text).value(0), expected);
}

// Where the old rule (matchFirst) finds a link that does not end with "#" and holds no
// "," before "http://" or "https://", the finder finds the same link.
void TextTest::linksTheOldRuleFoundStayTheSame() {
    // Bare hosts, "@" and "_" join the tokens so that links without a scheme and pieces of e-mail
    // addresses stand around the real ones. None of them may displace a link that has a scheme.
    const QStringList tokens = {"http", "https",   "http://", "https://", "://", "a",  "b", ".",
                                "?",    ",",       "-",       "/",        "#",   "中", " ", "h",
                                "s",    "b23.tv/", "@",       "x.cn",     "_",   ";"};
    QRandomGenerator rng(20261215u);
    const int cases = 20000;
    int compared = 0;
    for (int i = 0; i < cases; ++i) {
        const QString text = randomFrom(rng, tokens, 1, 12);
        const std::optional<QString> old = regexUtil::matchFirst(text);
        if (!old || old->endsWith(u'#') || old->contains(QStringLiteral(",http://")) ||
            old->contains(QStringLiteral(",https://")))
            continue;
        ++compared;
        const std::optional<QString> got = StringUtil::getFirstUrl(text);
        QVERIFY2(got == old,
                 qPrintable(QStringLiteral("text \"%1\": got \"%2\", old rule \"%3\"")
                                .arg(text, got.value_or(QStringLiteral("<none>")), *old)));
    }
    // At least 4,000 texts must get past the skip above; without this floor the test could pass
    // after comparing next to nothing.
    QVERIFY2(compared >= cases / 5,
             qPrintable(QStringLiteral("%1 of %2 random texts compared").arg(compared).arg(cases)));
}

void TextTest::allUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one per line")
        << QStringLiteral("https://v.douyin.com/a1/\nhttps://b23.tv/b2\nhttp://t.cn/c3\n")
        << QStringList{"https://v.douyin.com/a1/", "https://b23.tv/b2", "http://t.cn/c3"};
    QTest::newRow("pasted share texts")
        << QStringLiteral(
               "7.59 复制打开抖音，看看【标题】 https://v.douyin.com/RH7Gvmr/ 复制此链接\n"
               "\n"
               "【猫咪-哔哩哔哩】b23.tv/AbC123\n"
               "https://v.kuaishou.com/s/2HQJVqr/#快手 点击链接，打开【快手】直接观看！")
        << QStringList{"https://v.douyin.com/RH7Gvmr/", "https://b23.tv/AbC123",
                       "https://v.kuaishou.com/s/2HQJVqr/"};
    // A "\r" must not end up in a link, nor may the empty piece between "\r" and "\n" add an
    // entry.
    QTest::newRow("Windows line ends") << QStringLiteral("a https://a.cn/1\r\nb https://a.cn/2\r\n")
                                       << QStringList{"https://a.cn/1", "https://a.cn/2"};
    // A lone "\r" ends a line as well.
    QTest::newRow("old Mac line ends") << QStringLiteral("b23.tv/x1\rb23.tv/x2")
                                       << QStringList{"https://b23.tv/x1", "https://b23.tv/x2"};
    // The first appearance fixes the place in the list; later copies are dropped even when they
    // come from another line or have words in front.
    QTest::newRow("duplicates")
        << QStringLiteral("https://a.cn/1\nhttps://a.cn/2\n再来 https://a.cn/1\nhttps://a.cn/2")
        << QStringList{"https://a.cn/1", "https://a.cn/2"};
    QTest::newRow("same link with and without scheme")
        << QStringLiteral("b23.tv/AbC123\nhttps://b23.tv/AbC123")
        << QStringList{"https://b23.tv/AbC123"};
    // getFirstUrl stops at the first comma followed by a scheme, while allUrls goes on and returns
    // all three parts.
    QTest::newRow("comma-joined") << QStringLiteral(
                                         "https://a.com/x,https://b.com/y,http://c.com/z")
                                  << QStringList{"https://a.com/x", "https://b.com/y",
                                                 "http://c.com/z"};
    // The full-width semicolon is not an address character, so it ends the second link without
    // being part of it.
    QTest::newRow("several on one line")
        << QStringLiteral("一 https://a.cn/1 二 https://a.cn/2；三 https://a.cn/3")
        << QStringList{"https://a.cn/1", "https://a.cn/2", "https://a.cn/3"};
    QTest::newRow("bare ones on one line")
        << QStringLiteral("b23.tv/x1 和 vm.tiktok.com/ZM2/")
        << QStringList{"https://b23.tv/x1", "https://vm.tiktok.com/ZM2/"};
    // A scheme on a line switches off the search for bare links on that line only: "b23.tv/x1" is
    // passed over, but "b23.tv/x2" on the next line is found.
    QTest::newRow("a line with a scheme keeps to it")
        << QStringLiteral("b23.tv/x1 https://a.cn/1\nb23.tv/x2")
        << QStringList{"https://a.cn/1", "https://b23.tv/x2"};
    // "3.14" and the e-mail address look a little like hosts but must not be taken for bare links.
    // The result is an empty list.
    QTest::newRow("lines without links")
        << QStringLiteral("第一行\n 3.14 ab@qq.com\n\n") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TextTest::allUrls() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(StringUtil::allUrls(text), expected);
}

// The share texts of the table pasted as one block, one per line: each text's link, in
// order, each once.
void TextTest::allUrlsOfAPastedBlock() {
    QStringList block;
    QStringList expected;
    int withLinks = 0;
    for (const ShareText& row : shareTexts()) {
        block << row.text;
        const QStringList own = StringUtil::allUrls(row.text);
        if (!own.isEmpty()) ++withLinks;
        for (const QString& link : own)
            if (!expected.contains(link)) expected << link;
    }
    // If allUrls found nothing, both sides would be empty and equal; this floor makes that fail.
    QVERIFY(withLinks >= 30);
    QCOMPARE(StringUtil::allUrls(block.join(u'\n')), expected);
    // Both kinds of line ends must give the same list, with no "\r" left on a link that ends its
    // line.
    QCOMPARE(StringUtil::allUrls(block.join(QStringLiteral("\r\n"))), expected);
}

// ---- the expiry of an address -----------------------------------------------

namespace {
// 2026-03-10 12:00:00 in China (UTC+8, the zone the test runs in), 04:00:00 UTC.
constexpr qint64 kNowS = 1773115200;
// The functions take "now" in milliseconds, while the addresses carry whole seconds; mixing the
// two up would put each time outside the accepted window.
constexpr qint64 kNowMs = kNowS * 1000;
constexpr qint64 kDayS = 24 * 60 * 60;
// 32 hexadecimal digits in both cases, so the path form has to accept upper-case as well as
// lower-case digits.
constexpr char kSignature[] = "0123456789abcdef0123456789ABCDEF";

// The address already ends in "?", so the argument is the bare query, with further pairs joined by
// "&".
QString withQuery(const QString& query) {
    return QStringLiteral("https://v3-web.example.com/video/tos/cn/a.mp4?") + query;
}
// Puts the signature and then the time, in hexadecimal, as the first two parts of the path. It
// ends in a query without an expiry, so the time can only come from the path, and a row can append
// "&x-expires=..." to test which source wins.
QString byteDancePath(const QString& hex) {
    return QStringLiteral("https://v26-web.douyinvod.com/%1/%2/video/tos/cn/a/?a=6383")
        .arg(QLatin1String(kSignature), hex);
}
// Lower-case digits without padding. The times near kNowS have eight: 1773115200 is 69af9740.
QString hex(qint64 seconds) {
    return QString::number(seconds, 16);
}
}  // namespace

void TextTest::addressExpiry_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("expiresS");  // -1: unknown
    // One hour after kNowS, 1773118800. Most rows expect this value and put at + 60 in the place
    // that should lose, so a wrong choice shows as a difference of one minute.
    const qint64 at = kNowS + 3600;
    const QString s = QString::number(at);
    QTest::newRow("x-expires") << withQuery(QStringLiteral("a=1&x-expires=") + s +
                                            QStringLiteral("&x-signature=abc"))
                               << at;
    QTest::newRow("expire") << withQuery(QStringLiteral("expire=") + s) << at;
    QTest::newRow("deadline") << withQuery(QStringLiteral("deadline=") + s) << at;
    QTest::newRow("Expires") << withQuery(QStringLiteral("Expires=") + s +
                                          QStringLiteral("&Signature=x"))
                             << at;
    // The listed spellings are exact: "Expires" and "x-expires" are known keys, "X-EXPIRES" is
    // not.
    QTest::newRow("key case matters") << withQuery(QStringLiteral("X-EXPIRES=") + s) << qint64(-1);
    // The losing key comes first in the query, which shows that the rank of the key decides and
    // not its position.
    QTest::newRow("x-expires before expire")
        << withQuery(QStringLiteral("expire=%1&x-expires=%2").arg(at + 60).arg(at)) << at;
    QTest::newRow("expire before deadline")
        << withQuery(QStringLiteral("deadline=%1&expire=%2").arg(at + 60).arg(at)) << at;
    // A value of the wrong length doesn't end the search; the next key is tried and gives the
    // time.
    QTest::newRow("nine digits ignored")
        << withQuery(QStringLiteral("x-expires=177311520&expire=") + s) << at;
    // As a number this equals the valid time, but the leading zero makes eleven digits. The length
    // of the text is checked, not only its value.
    QTest::newRow("eleven digits ignored")
        << withQuery(QStringLiteral("x-expires=01773118800")) << qint64(-1);
    QTest::newRow("milliseconds ignored")
        << withQuery(QStringLiteral("x-expires=%1").arg(at * 1000)) << qint64(-1);
    // The last two characters are capital letters O, not zeros. The value must be refused as a
    // whole and the search must go on to "deadline", not use the leading digits.
    QTest::newRow("not digits ignored")
        << withQuery(QStringLiteral("x-expires=17731188OO&deadline=") + s) << at;
    QTest::newRow("empty value ignored")
        << withQuery(QStringLiteral("x-expires=&Expires=") + s) << at;
    QTest::newRow("ByteDance path") << byteDancePath(hex(at)) << at;
    // The path says one minute later than the query. Both are valid, and the query wins.
    QTest::newRow("query before path")
        << byteDancePath(hex(at + 60)) + QStringLiteral("&x-expires=") + s << at;
    // Dropping the first digit of 69afa550 leaves seven, which must not be read as a smaller time.
    QTest::newRow("path, 7 hex") << byteDancePath(hex(at).mid(1)) << qint64(-1);
    QTest::newRow("path, not hex") << byteDancePath(QStringLiteral("69afxyz0")) << qint64(-1);
    // The time is valid, but the part before it is one digit short of a 32-digit signature, so it
    // may be any path part and is not taken for a time.
    QTest::newRow("path, 31 hex signature")
        << QStringLiteral("https://v.example.com/0123456789abcdef0123456789abcde/%1/v/")
               .arg(hex(at))
        << qint64(-1);
    // The value would pass as a time; only the key "id" rules it out.
    QTest::newRow("no expiry") << QStringLiteral("https://v.example.com/a.mp4?id=1773118800")
                               << qint64(-1);
    QTest::newRow("not an address") << QStringLiteral("x-expires=1773118800") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    // The window: 30 days back, 60 days ahead, both ends included.
    QTest::newRow("30 days ago") << withQuery(
                                        QStringLiteral("x-expires=%1").arg(kNowS - 30 * kDayS))
                                 << kNowS - 30 * kDayS;
    // One second past the included end. Together with the row before, it fixes the comparison as
    // inclusive.
    QTest::newRow("30 days and 1 s ago")
        << withQuery(QStringLiteral("x-expires=%1").arg(kNowS - 30 * kDayS - 1)) << qint64(-1);
    QTest::newRow("60 days ahead")
        << withQuery(QStringLiteral("x-expires=%1").arg(kNowS + 60 * kDayS)) << kNowS + 60 * kDayS;
    QTest::newRow("60 days and 1 s ahead")
        << withQuery(QStringLiteral("x-expires=%1").arg(kNowS + 60 * kDayS + 1)) << qint64(-1);
    // 7fffffff is 2147483647 seconds, in the year 2038. It has the right shape and place, so only
    // the window of 60 days refuses it.
    QTest::newRow("path far ahead") << byteDancePath(QStringLiteral("7fffffff")) << qint64(-1);
    // Ten digits under a known key, but centuries ahead: the window keeps long numeric ids from
    // being shown as times.
    QTest::newRow("an id of ten digits")
        << withQuery(QStringLiteral("deadline=9876543210")) << qint64(-1);
}

void TextTest::addressExpiry() {
    QFETCH(QString, address);
    QFETCH(qint64, expiresS);
    // The table holds seconds, and expiresAtMs returns milliseconds.
    const std::optional<qint64> want =
        expiresS < 0 ? std::nullopt : std::optional<qint64>(expiresS * 1000);
    QCOMPARE(addressExpiry::expiresAtMs(address, kNowMs), want);
    if (!want) {
        // Unknown: never refreshed for it, nothing shown.
        QVERIFY(!addressExpiry::needsRefresh(address, kNowMs));
        QVERIFY(!addressExpiry::hasExpired(address, kNowMs));
        QCOMPARE(addressExpiry::stateText(address, kNowMs), QString());
    }
}

void TextTest::refreshMargin_data() {
    QTest::addColumn<qint64>("expiresS");
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("expired");
    // Five days back still lies inside the window of 30 days, so the time is known and counts as
    // expired. Beyond the window it would be unknown, and neither flag would be set.
    QTest::newRow("long ago") << kNowS - 5 * kDayS << true << true;
    QTest::newRow("a second ago") << kNowS - 1 << true << true;
    // An address counts as expired from the very second it names, not one second later.
    QTest::newRow("now") << kNowS << true << true;
    QTest::newRow("in a second") << kNowS + 1 << true << false;
    QTest::newRow("in 9 minutes 59") << kNowS + 599 << true << false;
    // 600 seconds is the margin and is included: 600 asks for a refresh, 601 doesn't. An address
    // in this margin is due for a refresh but not yet expired.
    QTest::newRow("in 10 minutes") << kNowS + 600 << true << false;
    QTest::newRow("in 10 minutes and 1 s") << kNowS + 601 << false << false;
    QTest::newRow("in a day") << kNowS + kDayS << false << false;
}

void TextTest::refreshMargin() {
    QFETCH(qint64, expiresS);
    QFETCH(bool, refresh);
    QFETCH(bool, expired);
    // The same moment is written both ways, in the query and in the path, since the margin must
    // not depend on where the time was found.
    for (const QString& address :
         {withQuery(QStringLiteral("x-expires=%1").arg(expiresS)), byteDancePath(hex(expiresS))}) {
        QCOMPARE(addressExpiry::needsRefresh(address, kNowMs), refresh);
        QCOMPARE(addressExpiry::hasExpired(address, kNowMs), expired);
    }
}

void TextTest::addressState_data() {
    QTest::addColumn<qint64>("nowS");
    QTest::addColumn<qint64>("expiresS");
    QTest::addColumn<QString>("expected");
    // Times are China's (UTC+8): the day changes 8 hours before it does in UTC.
    QTest::newRow("later today") << kNowS << qint64(1773122700)
                                 << QStringLiteral("链接有效至 14:05");
    QTest::newRow("in a minute") << kNowS << kNowS + 60 << QStringLiteral("链接有效至 12:01");
    // 1773158340 is 11 hours and 59 minutes after noon. Up to the end of the local day the text
    // shows the time alone; from midnight on it adds the date.
    QTest::newRow("last minute of today")
        << kNowS << qint64(1773158340) << QStringLiteral("链接有效至 23:59");
    QTest::newRow("tomorrow") << kNowS << qint64(1773163800)
                              << QStringLiteral("链接有效至 03-11 01:30");
    // Now is 23:00 on 10 March and the expiry 00:30 on 11 March in local time, but 15:00 and 16:30
    // of one day in UTC. Comparing UTC days would leave out the date.
    QTest::newRow("tomorrow here, today in UTC")
        << qint64(1773154800) << qint64(1773160200) << QStringLiteral("链接有效至 03-11 00:30");
    QTest::newRow("weeks ahead") << kNowS << kNowS + 40 * kDayS
                                 << QStringLiteral("链接有效至 04-19 12:00");
    // 23:50 on the day before. A past time gets the fixed text, with no date or clock time.
    QTest::newRow("expired yesterday")
        << kNowS << qint64(1773071400) << QStringLiteral("链接已过期");
    QTest::newRow("expired a second ago") << kNowS << kNowS - 1 << QStringLiteral("链接已过期");
    QTest::newRow("expires now") << kNowS << kNowS << QStringLiteral("链接已过期");
    // 31 days back is outside the window, so the time counts as unknown and the text is empty, not
    // the one for an expired link.
    QTest::newRow("too far back") << kNowS << kNowS - 31 * kDayS << QString();
}

void TextTest::addressState() {
    QFETCH(qint64, nowS);
    QFETCH(qint64, expiresS);
    QFETCH(QString, expected);
    // The extra 999 ms put "now" at the end of its second. The text has to be the same as at its
    // start, which the second check uses together with the path form.
    QCOMPARE(addressExpiry::stateText(withQuery(QStringLiteral("x-expires=%1").arg(expiresS)),
                                      nowS * 1000 + 999),
             expected);
    QCOMPARE(addressExpiry::stateText(byteDancePath(hex(expiresS)), nowS * 1000), expected);
}

// ---- e-mail addresses -------------------------------------------------------

void TextTest::mailAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("ab@qq.com") << true;
    // The pattern needs a run and then one more character before the "@", so a single character is
    // refused although such addresses can exist. The check follows the pattern, not the mail
    // standards.
    QTest::newRow("one-char local part") << QStringLiteral("a@qq.com") << false;
    QTest::newRow("dot in local part") << QStringLiteral("a.b@x.cn") << true;
    QTest::newRow("two dots in local part") << QStringLiteral("a..b@x.cn") << false;
    QTest::newRow("leading dot") << QStringLiteral(".ab@x.cn") << false;
    QTest::newRow("trailing dot") << QStringLiteral("ab.@x.cn") << false;
    QTest::newRow("bar in local part") << QStringLiteral("a|b@x.cn") << true;
    // Marks may repeat as long as a letter or digit stands between them; "a-.b" in the next row
    // has two in a row and fails.
    QTest::newRow("hyphen and dot alternate") << QStringLiteral("a-b.c|d@x.cn") << true;
    QTest::newRow("hyphen then dot") << QStringLiteral("a-.b@x.cn") << false;
    QTest::newRow("hyphen in label") << QStringLiteral("ab@a-b.cn") << true;
    QTest::newRow("double hyphen in label") << QStringLiteral("ab@a--b.cn") << false;
    // The hyphen part of a label is optional but can't repeat, so "a-b" passes and "a-b-c" fails.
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
    // In this regex engine "$" also matches just before a final newline, which would let this text
    // through. "\z" accepts only the true end, and isMatch has to do the same.
    QTest::newRow("trailing newline") << QStringLiteral("a1@b.cn\n") << false;
    QTest::newRow("leading space") << QStringLiteral(" ab@qq.com") << false;
    // Only ASCII letters count. A Unicode-aware letter test would accept this row and the two
    // below.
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
    // Six of the eight entries are a single "@"; "@@" and the empty text make about a quarter of
    // the addresses fail here.
    const QStringList at = {"@", "@", "@", "@", "@", "@", "@@", ""};
    const QStringList domain = {"a", "x", "1", "B", "a", "x", "B", "x.", "-", "."};
    // Nine of the twelve entries are plain letters. The digit, the newline and "é" spoil the top
    // level, and the newline tests the end anchor when it is drawn last.
    const QStringList top = {"x", "B", "a", "x", "B", "a", "x", "B", "a", "1", "\n", "é"};
    QRandomGenerator rng(7301u);
    const int cases = 20000;
    int accepted = 0;
    for (int i = 0; i < cases; ++i) {
        // Two to four local tokens, one "@" token, one to four domain tokens, a fixed dot and two
        // or three top-level tokens. Purely random characters would almost never form an
        // acceptable address.
        const QString text = randomFrom(rng, local, 2, 4) + randomFrom(rng, at, 1, 1) +
                             randomFrom(rng, domain, 1, 4) + QStringLiteral(".") +
                             randomFrom(rng, top, 2, 3);
        const bool want = kMailReference.match(text).hasMatch();
        if (want) ++accepted;
        QVERIFY2(regexUtil::isMatch(text) == want,
                 qPrintable(QStringLiteral("text \"%1\": want %2").arg(text).arg(want)));
    }
    // From 1,000 to 16,000 texts must be accepted. The lower bound is looser than for the links
    // because a bad token in any of the parts refuses the whole address.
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
    // Up to 15 characters pass unchanged. One more is cut to 15 plus "...", so the result, 18
    // characters, is longer than the text it shortens.
    QTest::newRow("16 chars") << QStringLiteral("abcdefghijklmnop")
                              << QStringLiteral("abcdefghijklmno...");
    QTest::newRow("15 Chinese") << QStringLiteral("一二三四五六七八九十一二三四五")
                                << QStringLiteral("一二三四五六七八九十一二三四五");
    QTest::newRow("17 Chinese") << QStringLiteral("一二三四五六七八九十一二三四五六七")
                                << QStringLiteral("一二三四五六七八九十一二三四五...");
    // Each emoji takes two UTF-16 units, so this text has 30 units but 15 characters. Counting
    // units would cut it.
    QTest::newRow("15 emoji") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                              << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    QTest::newRow("16 emoji") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                              << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀...");
    // 14 letters and two emoji make 16 characters. The cut falls after the first emoji and must
    // keep both of its units; a cut at 15 units would leave half of it.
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
    // ASCII marks together with the full-width comma and colon and the Chinese full stop. The size
    // check below catches an edit that forgets the 19 underscores expected further down.
    const QString replaced = QStringLiteral("/\\\"|*?<> &@,.，。!#：:");
    QCOMPARE(replaced.size(), 19);
    // Each character gets its own row, named by its code because some of them are hard to tell
    // apart in the output.
    for (QChar c : replaced)
        QTest::addRow("replaces U+%04X", unsigned(c.unicode()))
            << QStringLiteral("x") + c + QStringLiteral("y") << QStringLiteral("x_y");
    // Each character gives its own underscore; neighbours are not merged into one. 19 characters
    // also stay below the length at which a title is cut.
    QTest::newRow("all of them") << replaced << QString(19, u'_');
    // Starts at U+0000, so the text is built from a QChar; a C string would end there.
    for (char16_t c = 0; c < 0x20; ++c)
        QTest::addRow("control U+%04X", unsigned(c))
            << QStringLiteral("x") + QChar(c) + QStringLiteral("y") << QStringLiteral("x_y");
    QTest::newRow("control U+007F") << QStringLiteral("x\x7Fy") << QStringLiteral("x_y");
    // "\r\n" counts as two characters and gives two underscores; the tab gives one.
    QTest::newRow("title over lines")
        << QStringLiteral("第一行\r\n第二行\t完") << QStringLiteral("第一行__第二行_完");
    // U+0080 is a control character and U+00A0 a kind of space, yet both stay: above U+007F only
    // the listed marks are replaced.
    QTest::newRow("beyond U+007F kept")
        << QStringLiteral("a\u0080b\u00A0c") << QStringLiteral("a\u0080b\u00A0c");
    QTest::newRow("example") << QStringLiteral("a/b c.d") << QStringLiteral("a_b_c_d");
    // The full-width semicolon stays although the full-width colon is replaced.
    QTest::newRow("others kept") << QStringLiteral("a-b_c(d)'e；f中")
                                 << QStringLiteral("a-b_c(d)'e；f中");
    QTest::newRow("20 chars") << QStringLiteral("abcdefghijklmnopqrst")
                              << QStringLiteral("abcdefghijklmnopqrst");
    // The limit and the cut differ: 20 characters stay whole, but 21 are cut to 19, not 20, and
    // nothing is appended.
    QTest::newRow("21 chars") << QStringLiteral("abcdefghijklmnopqrstu")
                              << QStringLiteral("abcdefghijklmnopqrs");
    // Replacing keeps the length, one underscore for one character, so 21 are still cut to 19: ten
    // "a", the underscore and eight "b".
    QTest::newRow("21 chars replaced then cut")
        << QStringLiteral("aaaaaaaaaa/bbbbbbbbbb") << QStringLiteral("aaaaaaaaaa_bbbbbbbb");
    // 19 letters and one emoji are 20 characters but 21 UTF-16 units. Only a count by characters
    // leaves the text whole.
    QTest::newRow("20 with emoji")
        << QStringLiteral("abcdefghijklmnopqrs😀") << QStringLiteral("abcdefghijklmnopqrs😀");
    // 18 letters, the emoji and "xy" make 21 characters. The emoji is the 19th and is kept whole.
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
    // The surrogate pair has to become one UTF-8 sequence of four bytes. Encoding its halves one
    // by one would give six.
    QTest::newRow("emoji") << QStringLiteral("😀") << QStringLiteral("%F0%9F%98%80");
    QTest::newRow("address") << QStringLiteral("https://v.douyin.com/RH7Gvmr/")
                             << QStringLiteral("https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F");
    // Characters that have a meaning in an address are encoded too, because the result is meant to
    // stand inside one part of it. "+" becomes "%2B", so it can't be read as a space.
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
        // In the format "%%" prints one percent sign and "%02X" pads to two digits, so a tab,
        // 0x09, becomes "%09" and not "%9".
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
    // The mark is three bytes in UTF-8 and belongs to the text. A decoder that drops a leading
    // byte-order mark would return only "ab".
    QTest::newRow("leading byte-order mark")
        << QStringLiteral("\uFEFFab") << QStringLiteral("77u/YWI=");
    QString longText;
    while (longText.size() < 1000) longText += QStringLiteral("标题 title 😀/");
    // Counts UTF-16 units. The repeated piece has 12, and 1000 is 83 times 12 plus 4, so the cut
    // falls after the "t" of "title". With another piece the cut could split the emoji, and half
    // of one can't survive the way through UTF-8.
    longText.truncate(1000);
    QTest::newRow("1000 chars") << longText << QString::fromLatin1(longText.toUtf8().toBase64());
}

void TextTest::base64RoundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, base64);
    const QString encoded = global::encode_base64(text);
    // Five filler characters on each side, also for the empty text, which becomes ten characters
    // of filler alone.
    QCOMPARE(encoded.size(), base64.size() + 10);
    QCOMPARE(encoded.mid(5, base64.size()), reversed(base64));
    // The filler is random, so its exact value can't be expected; only membership in the pool is
    // checked.
    const QString filler = encoded.first(5) + encoded.last(5);
    QVERIFY2(std::all_of(filler.cbegin(), filler.cend(), isFiller), qPrintable(encoded));
    QCOMPARE(global::decode_base64(encoded), text);
}

void TextTest::base64Decode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The function reports failure by this text, so a caller can't tell it from a stored text that
    // really is "...".
    const QString undecodable = QStringLiteral("...");
    QTest::newRow("empty") << QString() << undecodable;
    QTest::newRow("9 chars") << QStringLiteral("123456789") << undecodable;
    // Ten characters are the two fillers around nothing: a valid encoding of the empty text. One
    // character fewer can't hold both fillers and counts as undecodable.
    QTest::newRow("10 chars") << QStringLiteral("0123456789") << QString();
    QTest::newRow("Chinese") << QStringLiteral("abcdeHap5tiL5fghij") << QStringLiteral("中文");
    // The outer five characters on each side are cut off unread, even when no encoder would write
    // them. The middle "=EWY" is "YWE=" backwards, which is "aa".
    QTest::newRow("filler not looked at")
        << QStringLiteral("!?中 .=EWY!?中 .") << QStringLiteral("aa");
    QTest::newRow("middle not Base64") << QStringLiteral("abcde*!*!fghij") << undecodable;
    QTest::newRow("middle not ASCII") << QStringLiteral("abcde5Lit中fghij") << undecodable;
    // Valid Base64 whose bytes are not UTF-8. The result must be the failure text, not a text with
    // replacement characters.
    QTest::newRow("invalid UTF-8") << wrapped(QByteArray("\xFF\xFE", 2)) << undecodable;
    // The first two of the three bytes of "中": a sequence that ends too early is refused as well.
    QTest::newRow("cut UTF-8 sequence") << wrapped(QByteArray("\xE4\xB8", 2)) << undecodable;
    // These bytes would stand for U+D800, half of a surrogate pair, which UTF-8 doesn't allow.
    QTest::newRow("encoded surrogate") << wrapped(QByteArray("\xED\xA0\x80", 3)) << undecodable;
}

void TextTest::base64Decode() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(global::decode_base64(text), expected);
}

void TextTest::randomString_data() {
    QTest::addColumn<int>("length");
    // Zero is a valid length and must give an empty text; the check on its characters then passes
    // because there are none.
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
            // Stored in lower case, so both forms of a letter count once and the set can't grow
            // beyond the 33 characters of the pool.
            seen.insert(c.toLower());
            // Digits have no case and are left out; counting them would push the share of upper
            // case well below one half.
            if (c.isLetter()) {
                ++letters;
                if (c.isUpper()) ++upper;
            }
        }
    }
    // 20 000 draws from 33 characters reach every one of them; letters are upper
    // case about half of the time.
    QCOMPARE(seen.size(), kFillerPool.size());
    // About 23 of 33 draws are letters, near 13,900. With an even chance the upper-case count
    // strays from half by some 59 in a typical run, while the bounds allow about 1,390, so chance
    // alone practically never fails this.
    QVERIFY2(upper > letters * 2 / 5 && upper < letters * 3 / 5,
             qPrintable(QStringLiteral("%1 of %2 letters upper case").arg(upper).arg(letters)));
}

void TextTest::uuid() {
    // Lower case, no braces. The "4" is the version for random UUIDs, and the "8", "9", "a" or "b"
    // that opens the fourth group is the standard variant.
    static const QRegularExpression shape(QStringLiteral(
        R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\z)"));
    QSet<QString> all;
    for (int i = 0; i < 1000; ++i) {
        const QString id = global::getUUID();
        QCOMPARE(id.size(), 36);
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        all.insert(id);
    }
    // The set drops repeats, so one repeated id among the 1,000 would leave it smaller.
    QCOMPARE(all.size(), 1000);
}

// The expected local times are China's: UTC+8 all year (a POSIX zone, so no zone
// database is needed).
int main(int argc, char** argv) {
    // POSIX zones count westward, so "-8" means eight hours ahead of UTC. It must be set before
    // anything converts a time, because the zone may be read once and kept. Without it the clock
    // times expected in addressState_data would hold only on machines already in that zone.
    qputenv("TZ", "CST-8");
    testenv::prepare();
    QCoreApplication app(argc, argv);
    TextTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_text.moc"
