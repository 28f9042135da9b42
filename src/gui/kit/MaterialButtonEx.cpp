/*
 * Implements the push button and the Enter handling that other buttons can borrow through
 * pressOnEnter(). A click from mouse or keyboard ends in the clicked signal, which runs the stored
 * callback. The greyed flag feeds applyLook(), which rebuilds the style sheet, while the keyboard
 * flag is updated by focus, mouse and key events and read when painting the ring.
 */
#include "gui/kit/MaterialButtonEx.h"

#include <QColor>
#include <QKeyEvent>
#include <QPainter>

#include "gui/kit/ui.h"

namespace {

constexpr int kRadius = 6;
constexpr qreal kRingWidth = 2.0;

// Presses a focused button on Return or keypad Enter (Ctrl+Enter and the like stay
// free for shortcuts).
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad flag is masked out because keypad Enter carries it; any other modifier lets
        // the key through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        // Repeats of a held key are swallowed below without a click, so holding Enter presses
        // once.
        if (!key->isAutoRepeat()) button->click();
        event->accept();
        return true;
    }
};

}  // namespace

MaterialButtonEx::MaterialButtonEx(const QString& label, std::function<void()> onPress, bool greyed,
                                   std::optional<int> height, QWidget* parent)
    : QPushButton(label, parent), onPress_(std::move(onPress)), greyed_(greyed) {
    setFixedHeight(height.value_or(kDefaultHeight));
    setCursor(Qt::PointingHandCursor);
    // Otherwise a QDialog could make this its default button and press it on Enter typed in
    // another field.
    setAutoDefault(false);
    applyLook();
    pressOnEnter(this);
    // Greyed only changes the look; the creator decides what a press means while busy.
    connect(this, &QPushButton::clicked, this, [this] {
        // The callback may be empty; the click then does nothing.
        if (onPress_) onPress_();
    });
}

void MaterialButtonEx::pressOnEnter(QAbstractButton* button) {
    if (!button || button->findChild<EnterPresses*>(QString(), Qt::FindDirectChildrenOnly)) return;
    // The filter is a child of the button and is deleted with it.
    button->installEventFilter(new EnterPresses(button));
}

bool MaterialButtonEx::greyed() const {
    return greyed_;
}

void MaterialButtonEx::setGreyed(bool greyed) {
    // Skips rebuilding the style sheet when nothing changes.
    if (greyed_ == greyed) return;
    greyed_ = greyed;
    applyLook();
}

bool MaterialButtonEx::showsFocusRing() const {
    return hasFocus() && keyboardFocus_;
}

void MaterialButtonEx::focusInEvent(QFocusEvent* event) {
    // Focus handed back by the program (a closed mask, an activated window) keeps
    // the mark as it was.
    switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            // Set before the base class handles the event, so the repaint for the new focus
            // already sees it.
            keyboardFocus_ = true;
            break;
        case Qt::MouseFocusReason:
            keyboardFocus_ = false;
            break;
        default:
            break;
    }
    QPushButton::focusInEvent(event);
}

void MaterialButtonEx::mousePressEvent(QMouseEvent* event) {
    // The button may already have the focus, in which case no focus event comes and the ring must
    // be removed here.
    if (keyboardFocus_) {
        keyboardFocus_ = false;
        update();
    }
    QPushButton::mousePressEvent(event);
}

// A key on a button focused by mouse brings the ring up. Plain Enter on an enabled button is taken
// by the event filter first and doesn't get here.
void MaterialButtonEx::keyPressEvent(QKeyEvent* event) {
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    QPushButton::keyPressEvent(event);
}

void MaterialButtonEx::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the rings lie on top of the button face.
    QPushButton::paintEvent(event);
    if (!showsFocusRing()) return;
    // Two rings, dark outside and white inside, so the mark shows on the blue and the
    // grey button and against any page around it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is inset by half the pen width to stay inside the
    // widget. On a button of 100 × 36 the outer path is 98 × 34 at (1, 1) and the inner one 94 ×
    // 30 at (3, 3); the two rings touch without overlapping.
    const QRectF outer =
        QRectF(rect()).adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2);
    painter.setPen(QPen(QColor(0x0D, 0x47, 0xA1), kRingWidth));
    painter.drawRoundedRect(outer, kRadius, kRadius);
    const QRectF inner = outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth);
    painter.setPen(QPen(Qt::white, kRingWidth));
    painter.drawRoundedRect(inner, kRadius - kRingWidth, kRadius - kRingWidth);
}

void MaterialButtonEx::applyLook() {
    const QColor blue = ui::accent();
    const QString background = greyed_ ? QStringLiteral("#B3B3B3") : blue.name();
    const QString pressed = greyed_ ? QStringLiteral("#A0A0A0") : blue.darker(115).name();
    const QString hover = greyed_ ? QStringLiteral("#ABABAB") : blue.darker(106).name();
    const QString text =
        greyed_ ? QStringLiteral("rgba(255, 255, 255, 190)") : QStringLiteral("#FFFFFF");
    // The pressed rule stands after the hover rule because both match while the mouse holds the
    // button down, and the later one wins.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                 " border-radius: 6px; font-size: 16px; font-weight: bold;"
                                 " padding: 0 16px; }"
                                 "QPushButton:hover { background: %3; }"
                                 "QPushButton:pressed { background: %4; }")
                      .arg(background, text, hover, pressed));
}
