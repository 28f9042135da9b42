/*
 * Replaces the system clipboard's text and confirms it with a toast.
 */
#include "gui/kit/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "gui/kit/Overlay.h"

namespace clipboard {
void set(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    toast::show(QStringLiteral("已复制"));
}
}  // namespace clipboard
