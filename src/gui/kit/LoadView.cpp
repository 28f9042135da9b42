/*
 * Fills the widget with translucent black, so what lies beneath shows through darkened.
 */
#include "gui/kit/LoadView.h"

#include <QPainter>

LoadView::LoadView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void LoadView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 76));
}
