#include "gui/kit/TextAppBar.h"

#include <QToolButton>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/icons.h"

TextAppBar::TextAppBar(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setStyleSheet(
        QStringLiteral("QLabel { color: #FFFFFF; font-size: 18px;"
                       " background: transparent; }"));
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

QToolButton* TextAppBar::closeButton(QWidget* bar) {
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(icons::close(Qt::white, 22));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(40, 40);
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("关闭"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFocusPolicy(Qt::TabFocus);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); }"
                       "QToolButton:pressed { background: rgba(255, 255, 255, 70); }"
                       "QToolButton:focus { border: 2px solid white; }"));
    MaterialButtonEx::pressOnEnter(close);
    return close;
}
