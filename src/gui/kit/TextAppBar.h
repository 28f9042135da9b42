#pragma once

#include <QLabel>

class QToolButton;

// A page title for app bars: white text of size 18.
class TextAppBar : public QLabel {
    Q_OBJECT
public:
    explicit TextAppBar(const QString& text, QWidget* parent = nullptr);

    // The close action of an app bar: a white cross, 40 × 40, on a tinted circle under
    // the pointer, with a white ring when the keyboard focuses it. Return and Enter
    // press it.
    static QToolButton* closeButton(QWidget* bar);
};
