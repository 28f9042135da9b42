#pragma once

#include <QPushButton>

#include <functional>
#include <optional>

class QAbstractButton;

// The standard push button: radius 6, bold label of size 16, 36 high unless told.
// Blue with white text; grey with dimmed text when greyed. Greyed changes only the
// look: a press always calls the callback. Return and keypad Enter press it while it
// has the focus, and focus reached by the keyboard shows a ring.
class MaterialButtonEx : public QPushButton {
    Q_OBJECT
public:
    MaterialButtonEx(const QString& label, std::function<void()> onPress, bool greyed = false,
                     std::optional<int> height = std::nullopt, QWidget* parent = nullptr);

    bool greyed() const;
    void setGreyed(bool greyed);

    // Whether the focus ring shows: the button has the focus and the keyboard was
    // used last (a mouse press hides the ring until the next key).
    bool showsFocusRing() const;

    // Makes Return and keypad Enter press `button` while it has the focus, once per
    // key press (a held key does not repeat it), as they press every MaterialButtonEx.
    static void pressOnEnter(QAbstractButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kDefaultHeight = 36;

    void applyLook();

    std::function<void()> onPress_;
    bool greyed_ = false;
    bool keyboardFocus_ = false;
};
