#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QDialog;
class QLabel;

// A dialog's title bar, 40 high: the title centred and a close button at the right.
// Object names: "titleLabel", "closeButton".
class TitleCloseView : public QWidget {
    Q_OBJECT
public:
    TitleCloseView(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);
    // The title bar of a dialog: its close button rejects `dialog` while it exists.
    static TitleCloseView* rejecting(QDialog* dialog, const QString& title, QWidget* parent);
    QAbstractButton* closeButton() const;
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onClose_;
    QLabel* title_ = nullptr;
    QAbstractButton* close_ = nullptr;
};
