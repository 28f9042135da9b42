#pragma once

#include <QLabel>

class QAbstractButton;

// A page title for app bars: white text of size 18.
class TextAppBar : public QLabel {
    Q_OBJECT
public:
    explicit TextAppBar(const QString& text, QWidget* parent = nullptr);

    // The close action of an app bar: a CloseButton of the app-bar look.
    static QAbstractButton* closeButton(QWidget* bar);
};
