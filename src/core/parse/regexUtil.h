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

// A link found in a text: where it stands and the address it names.
struct Link {
    qsizetype start = 0;  // index of its first character
    qsizetype end = 0;    // index one past its last character
    QString address;      // as written; "https://" is put before a link without a scheme
};

// The first link with a scheme that starts at or after `from`. It follows matchFirst's
// pattern with two exceptions, for links glued to what follows them in share texts:
// - a link never ends with "#" ("https://a.cn/s/x/#快手" is "https://a.cn/s/x/"), and
// - a "," followed by "http://" or "https://" ends it ("https://a.cn/x,https://b.cn/y"
//   holds two links).
std::optional<Link> findSchemeLink(QStringView text, qsizetype from = 0);

// The first link without a scheme ("b23.tv/AbC123", "v.douyin.com/iRNBho6u/") that
// starts at or after `from`, with "https://" put before it. A link without a scheme is
//   host "/" path
// - host: two or more dot-separated labels of ASCII letters, digits and inner hyphens,
//   the last one (the top level) of two or more letters only. The host is the whole
//   run of letters, digits, "." and "-" it stands in, and the character before that run
//   is not one of "_@/\%+~&=?#$*^`" (so no e-mail address, no part of a path or of a
//   link with a scheme, no "user_name.cn/...").
// - "/" right after the host: "3.14", "e.g.", "a.mp4", "1.2.3", "ab@qq.com" and a bare
//   "www.douyin.com" are not links. (A file name with a letters-only extension followed
//   by "/", "clip.mov/", is taken for one: it cannot be told from a host.)
// - path: the longest run of the characters a link with a scheme may hold, except ",",
//   backed off to a character a link may end with (never "#"); it may be empty.
std::optional<Link> findBareLink(QStringView text, qsizetype from = 0);

// Whether the text is an e-mail address by
//   ^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}$
bool isMatch(QStringView text);

}  // namespace regexUtil
