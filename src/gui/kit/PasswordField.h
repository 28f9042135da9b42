#pragma once

#include <QLineEdit>

class QAction;
class QMenu;

// A one-line password field with an eye icon at its end. While the text is hidden it
// shows the style's password character for every character (the account pages make it
// "•") and offers paste and select-all only: no copy or cut, neither in its context
// menu nor through the keys. The eye only asks for the flag
// to change (toggleRequested); the owner holds the flag, which may be shared by
// several fields, and sets it back with setHidden().
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(QWidget* parent = nullptr);

    bool isHidden() const { return echoMode() != QLineEdit::Normal; }
    void setHidden(bool hidden);
    QAction* eyeAction() const { return eye_; }

    // The context menu the field offers now (the caller owns it).
    QMenu* createContextMenu();

signals:
    void toggleRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QAction* eye_ = nullptr;
};
