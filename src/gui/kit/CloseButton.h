#pragma once

#include <QAbstractButton>

// The close button of every dialog, page and panel: a cross (or the "×" glyph) on a
// square button with a tint under the pointer and, where it takes the keyboard focus,
// a ring while it has it. Its object name is "closeButton". What it sits on sets its
// look.
class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look {
        TitleBar,  // a dialog's light title bar: grey cross 18 in 40, square tint; no focus
        Card,      // the corner of a light card: grey cross 20 in 40, round tint; no focus
        AppBar,    // the accent app bar: white cross 22 in 40, round light tint, white focus
                   // ring, tooltip "关闭"; Return and Enter press it
        Preview,   // a preview's dark panel: the white "×" of 30 pixels in 40, round light
                   // tint, light-blue focus ring
        Progress,  // the progress dialog's dark box: white cross in 30, round light tint,
                   // blue focus ring, tooltip "关闭"
    };

    explicit CloseButton(Look look, QWidget* parent = nullptr);
    Look look() const { return look_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};
