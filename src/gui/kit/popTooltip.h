#pragma once

#include <QList>

class QWidget;

// Pointed pop-ups: a white bubble with a pointer towards an anchor view.
namespace popTooltip {
// Shows `content` (a text view) in a bubble next to `anchor`, one third of the window
// wide. Clicking into it logs "popup item clicked"; its dismissal logs
// "on dismissed called". Returns the pop-up, which the module keeps as the last shown.
QWidget* showPopView(QWidget* caller, QWidget* content, QWidget* anchor);
QWidget* current();
}  // namespace popTooltip

namespace popupTipsview {
// The same with a column of views, one fifth of the window wide.
QWidget* showPopView(QWidget* caller, const QList<QWidget*>& column, QWidget* anchor);
QWidget* current();
void dismiss();  // closes the pop-up last shown, if any
}  // namespace popupTipsview
