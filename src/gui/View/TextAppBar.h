#pragma once

#include <QLabel>

// A page title for app bars: white text of size 18.
class TextAppBar : public QLabel {
    Q_OBJECT
public:
    explicit TextAppBar(const QString& text, QWidget* parent = nullptr);
};
