#pragma once

#include <QString>

namespace clipboard {
// Puts the text on the system clipboard and shows the toast "已复制".
void set(const QString& text);
}  // namespace clipboard
