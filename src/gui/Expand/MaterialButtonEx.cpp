/*
 * A push button whose look follows one flag, greyed_. The constructor and setGreyed() both go
 * through applyLook(), which rebuilds the whole style sheet from that flag, while a click runs the
 * stored callback in either state.
 */
#include "gui/Expand/MaterialButtonEx.h"

#include <QColor>

#include "core/Global.h"

MaterialButtonEx::MaterialButtonEx(const QString& label, std::function<void()> onPress, bool greyed,
                                   std::optional<int> height, QWidget* parent)
    : QPushButton(label, parent), onPress_(std::move(onPress)), greyed_(greyed) {
    setFixedHeight(height.value_or(kDefaultHeight));
    setCursor(Qt::PointingHandCursor);
    // In a QDialog, push buttons are auto-default, so Enter could otherwise press this one.
    setAutoDefault(false);
    applyLook();
    // Greyed only changes the look; the creator decides what a press means while busy.
    connect(this, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button without a callback ignores the
        // press.
        if (onPress_) onPress_();
    });
}

bool MaterialButtonEx::greyed() const {
    return greyed_;
}

void MaterialButtonEx::setGreyed(bool greyed) {
    if (greyed_ == greyed) return;
    greyed_ = greyed;
    applyLook();
}

void MaterialButtonEx::applyLook() {
    const QColor blue = QColor::fromRgba(global::color_default);
    const QString background = greyed_ ? QStringLiteral("#B3B3B3") : blue.name();
    // A larger factor is darker, so pressed (115) stands out from hover (106).
    const QString pressed = greyed_ ? QStringLiteral("#A0A0A0") : blue.darker(115).name();
    const QString hover = greyed_ ? QStringLiteral("#ABABAB") : blue.darker(106).name();
    const QString text =
        greyed_ ? QStringLiteral("rgba(255, 255, 255, 190)") : QStringLiteral("#FFFFFF");
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                 " border-radius: 6px; font-size: 16px; font-weight: bold;"
                                 " padding: 0 16px; }"
                                 "QPushButton:hover { background: %3; }"
                                 "QPushButton:pressed { background: %4; }")
                      .arg(background, text, hover, pressed));
}
