#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace StringUtil {

// The link a person would click in a pasted share text, or nothing: the first link
// with a scheme (regexUtil::findSchemeLink), else, when the text holds none, the first
// link without one (regexUtil::findBareLink: "b23.tv/AbC123" is "https://b23.tv/AbC123").
std::optional<QString> getFirstUrl(QStringView text);

// Every link in a text that holds several share texts (one per line or a pasted
// block), each as getFirstUrl finds it, in order, each once. Each line is read as
// getFirstUrl reads a text: all its links with a scheme, or, when it holds none, all
// its links without one.
QStringList allUrls(QStringView text);

// Shortens a title for progress texts: fewer than 16 characters stay as they are, a
// longer title becomes its first 15 characters followed by "...".
QString substring(const QString& title);

// Makes a title usable inside a file name: every character that file systems or
// shells treat specially, and every control character (U+0000 to U+001F, U+007F),
// becomes "_", and a result longer than 20 characters is cut to its first 19.
QString biaozhunhua(const QString& title);

}  // namespace StringUtil
