#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// A menu of the pages: the texts it shows, in order, each with what it does. The page
// hands back the chosen text; it is turned into its action here, once.
namespace menuActions {

template <typename Action>
struct Entry {
    const char* text;  // UTF-8, as shown
    Action action;
};

// The action of the entry that shows `text`; nothing for a text of no entry.
template <typename Action, std::size_t N>
std::optional<Action> actionOf(const Entry<Action> (&menu)[N], const QString& text) {
    for (const Entry<Action>& entry : menu)
        if (text == QString::fromUtf8(entry.text)) return entry.action;
    return std::nullopt;
}

// The texts of the menu, in its order.
template <typename Action, std::size_t N>
QStringList textsOf(const Entry<Action> (&menu)[N]) {
    QStringList texts;
    texts.reserve(qsizetype(N));
    for (const Entry<Action>& entry : menu) texts << QString::fromUtf8(entry.text);
    return texts;
}

}  // namespace menuActions
