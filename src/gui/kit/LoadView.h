#pragma once

#include <QWidget>

// A dimming layer: covers its area with black at alpha 76.
class LoadView : public QWidget {
    Q_OBJECT
public:
    explicit LoadView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
