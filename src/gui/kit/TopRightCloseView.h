#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QToolButton;

// A row with a close button (icon size 20) at its right end. Object name of the
// button: "closeButton".
class TopRightCloseView : public QWidget {
    Q_OBJECT
public:
    explicit TopRightCloseView(std::function<void()> onClose, QWidget* parent = nullptr);
    QAbstractButton* closeButton() const;

private:
    std::function<void()> onClose_;
    QToolButton* close_ = nullptr;
};
