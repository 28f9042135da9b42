/*
 * Copies text to the system clipboard and confirms it with a toast.
 */
#include "gui/Utils/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "gui/Utils/Overlay.h"

namespace clipboard {
void set(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    toast::show(QStringLiteral("已复制"));
}
}  // namespace clipboard
