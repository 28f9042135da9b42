#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

// A row with a close button (CloseButton::Look::Card) at its right end. Object name of the
// button: "closeButton".
class TopRightCloseView : public QWidget {
    Q_OBJECT
public:
    explicit TopRightCloseView(std::function<void()> onClose, QWidget* parent = nullptr);
    QAbstractButton* closeButton() const;

private:
    std::function<void()> onClose_;
    QAbstractButton* close_ = nullptr;
};
