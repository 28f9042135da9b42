/*
 * Gives the title label its style: white 18-pixel text, left-aligned and vertically centred, on
 * transparent ground.
 */
#include "gui/View/TextAppBar.h"

TextAppBar::TextAppBar(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setStyleSheet(
        QStringLiteral("QLabel { color: #FFFFFF; font-size: 18px;"
                       " background: transparent; }"));
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}
