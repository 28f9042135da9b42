/*
 * Gives a label the look of an app bar's title, and creates the matching close button, whose click
 * the caller has to connect.
 */
#include "gui/kit/TextAppBar.h"

#include "gui/kit/CloseButton.h"

TextAppBar::TextAppBar(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setStyleSheet(
        QStringLiteral("QLabel { color: #FFFFFF; font-size: 18px;"
                       " background: transparent; }"));
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

QAbstractButton* TextAppBar::closeButton(QWidget* bar) {
    return new CloseButton(CloseButton::Look::AppBar, bar);
}
