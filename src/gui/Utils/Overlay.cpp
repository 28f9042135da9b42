#include "gui/Utils/Overlay.h"

// Placeholder until the overlay is written; replaced by its implementation.
bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}
void Overlay::paintEvent(QPaintEvent*) {}
