/*
 * Draws a close button whose size, colours, focus policy and tooltip come from one table keyed by
 * the look. The constructor applies the lasting properties from that table, and painting looks the
 * style up again, so only the look itself is stored. Each paint goes from back to front: tint,
 * focus ring, then the cross or glyph. Pointer and focus events do no drawing themselves; they
 * request a repaint, which reads the current state.
 */
#include "gui/kit/CloseButton.h"

#include <QEvent>
#include <QPainter>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/icons.h"

namespace {

struct Style {
    int box;         // edge of the button
    QColor glyph;    // colour of the cross or the "×"
    int iconSize;    // edge of the cross's icon square
    bool round;      // tint and ring are circles, else the tint fills the square
    QColor hover;    // tint under the pointer
    QColor pressed;  // tint while pressed
    QColor ring;     // focus ring (invalid: none)
    qreal ringWidth;
    Qt::FocusPolicy focus;
    bool tip;  // tooltip "关闭"
};

// A new look needs a row here and a case in both the constructor and paintEvent, since the way the
// cross is made differs between looks.
Style styleOf(CloseButton::Look look) {
    // A default-built QColor is invalid, which is what paintEvent tests to leave the ring out.
    const QColor none;
    const QColor dark(0, 0, 0, 18), darker(0, 0, 0, 36);
    const QColor light(255, 255, 255, 40), lighter(255, 255, 255, 70);
    // clang-format off
    switch (look) {
        //                                 box  glyph                     icon  round  hover  pressed  ring                      width  focus            tip
        case CloseButton::Look::TitleBar: return {40, QColor(0x42, 0x42, 0x42), 18, false, dark,  darker,  none,                     0, Qt::NoFocus,     false};
        case CloseButton::Look::Card:     return {40, QColor(0x61, 0x61, 0x61), 20, true,  dark,  darker,  none,                     0, Qt::NoFocus,     false};
        case CloseButton::Look::AppBar:   return {40, Qt::white,                22, true,  light, lighter, Qt::white,                2, Qt::TabFocus,    true};
        // The icon size is 0 because this look draws text, not an icon. Hover and pressed share
        // one tint, so pressing changes nothing beyond the hover colour.
        case CloseButton::Look::Preview:  return {40, Qt::white,                 0, true,  light, light,   QColor(0x90, 0xCA, 0xF9), 1, Qt::StrongFocus, false};
        case CloseButton::Look::Progress: return {30, Qt::white,                18, true,  light, lighter, QColor(0x64, 0xB5, 0xF6), 2, Qt::TabFocus,    true};
    }
    // clang-format on
    return {};
}

}  // namespace

CloseButton::CloseButton(Look look, QWidget* parent) : QAbstractButton(parent), look_(look) {
    const Style s = styleOf(look);
    setObjectName(QStringLiteral("closeButton"));
    setFixedSize(s.box, s.box);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(s.focus);
    if (s.tip) setToolTip(QStringLiteral("关闭"));
    // Three looks keep a ready icon, Preview keeps a text and a larger font, and Progress stores
    // nothing because its cross is drawn directly in paintEvent.
    switch (look) {
        case Look::TitleBar:
        case Look::Card:
        case Look::AppBar:
            setIcon(icons::close(s.glyph, s.iconSize));
            setIconSize(QSize(s.iconSize, s.iconSize));
            break;
        case Look::Preview: {
            setText(QStringLiteral("×"));
            QFont f = font();
            f.setPixelSize(30);
            setFont(f);
            break;
        }
        case Look::Progress:
            break;
    }
    // Space already presses a focused QAbstractButton; this adds Return and Enter for this look
    // only.
    if (look == Look::AppBar) MaterialButtonEx::pressOnEnter(this);
}

void CloseButton::paintEvent(QPaintEvent*) {
    const Style s = styleOf(look_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (isDown() || underMouse()) {
        // Down is tested before hover, so a press with the pointer on the button shows the pressed
        // tint. A press from the keyboard is tinted too, even with the pointer elsewhere.
        const QColor tint = isDown() ? s.pressed : s.hover;
        if (s.round) {
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawEllipse(area);
        } else {
            p.fillRect(rect(), tint);
        }
    }
    if (s.ring.isValid() && hasFocus()) {
        // A pen is centred on its path, so half of it would fall outside the widget and be
        // clipped. A ring of 2 is inset by 1: in a box of 40 the ellipse is 38 wide and its outer
        // edge reaches exactly 40.
        const qreal inset = s.ringWidth / 2;
        p.setPen(QPen(s.ring, s.ringWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(area.adjusted(inset, inset, -inset, -inset));
    }
    switch (look_) {
        case Look::TitleBar:
        case Look::Card:
        case Look::AppBar: {
            // Centres the icon: 22 in a box of 40 starts at (40 - 22) / 2 = 9.
            const QRect square(QPoint((width() - s.iconSize) / 2, (height() - s.iconSize) / 2),
                               QSize(s.iconSize, s.iconSize));
            icon().paint(&p, square);
            break;
        }
        case Look::Preview:
            p.setPen(s.glyph);
            p.drawText(rect(), Qt::AlignCenter, text());
            break;
        case Look::Progress: {
            // The cross fills the inner part of an icon square, as the icon's strokes do.
            const QRectF square(QPointF(0, 0), QSizeF(s.iconSize, s.iconSize));
            // An 18 square inset by 4 spans 4 to 14. Moving its centre from 9 to 15, the middle of
            // the 30 box, puts the cross at 10 to 20.
            icons::paintCross(
                p, square.adjusted(4, 4, -4, -4).translated(area.center() - square.center()),
                s.glyph, 2);
            break;
        }
    }
}

// update() only queues the repaint, so paintEvent runs after the base class has handled the event
// and sees the new hover and focus state. The event is always passed on, or the button would lose
// its normal behaviour.
bool CloseButton::event(QEvent* event) {
    // Tint and ring follow the pointer and the focus.
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
    }
    return QAbstractButton::event(event);
}
