/*
 * Builds and paints one list row by hand. The constructor scales the icon once and fixes the
 * height, and paintEvent() then lays out icon, label, value and chevron from the current width.
 * The icon and label are placed first, and the value gets what is left. Whether the row acts
 * decides its focus, cursor, Enter handling and highlight.
 */
#include "gui/kit/ListRow.h"

#include <QPainter>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ui.h"

namespace {
constexpr int kSide = 16;
constexpr int kBandHeight = 12;
}  // namespace

ListRow::ListRow(const BasicClass& row, bool acts, QWidget* parent, const QString& icon)
    : QAbstractButton(parent), m_row(row), m_acts(acts) {
    if (!icon.isEmpty()) {
        // The picture is kept at twice its shown size, 80 pixels for 40 units, so it stays sharp
        // on dense screens.
        const qreal ratio = 2.0;
        QPixmap picture(icon);
        if (!picture.isNull()) {
            m_icon = picture.scaled(QSize(kIconSize, kIconSize) * ratio, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation);
            m_icon.setDevicePixelRatio(ratio);
        }
    }
    // The height follows the icon name, not the loaded picture. A row whose picture fails to load
    // is still 64 high, and paintEvent() uses that height to keep its label in line with its
    // neighbours.
    setFixedHeight(icon.isEmpty() ? kHeight : kIconHeight);
    setText(row.title);
    setAccessibleName(row.title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(acts ? Qt::StrongFocus : Qt::NoFocus);
    if (acts) {
        setCursor(Qt::PointingHandCursor);
        MaterialButtonEx::pressOnEnter(this);
    }
}

QWidget* ListRow::band(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(kBandHeight);
    // Without this the Window colour set below would not be painted for a child widget.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor(0xF2, 0xF3, 0xF5));
    w->setPalette(palette);
    return w;
}

void ListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_acts && (underMouse() || isDown()))
        p.fillRect(rect(), QColor(0, 0, 0, isDown() ? 20 : 10));
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    const QFontMetrics fm(f);
    // The last pixel row is left out for the separator line.
    QRect area = rect().adjusted(kSide, 0, -kSide, -1);
    if (!m_icon.isNull() || height() == kIconHeight) {
        const QRect iconRect(area.left(), area.center().y() - kIconSize / 2 + 1, kIconSize,
                             kIconSize);
        if (!m_icon.isNull()) {
            const QSize shown = m_icon.deviceIndependentSize().toSize();
            p.drawPixmap(QRect(QPoint(iconRect.center().x() - shown.width() / 2 + 1,
                                      iconRect.center().y() - shown.height() / 2 + 1),
                               shown),
                         m_icon);
        }
        // With an icon the text starts at 16 + 40 + 14 = 70.
        area.setLeft(iconRect.right() + 1 + 14);
    }
    const int chevronWidth = 14;
    // The label gets at most half the area, so a long title can't push the value out.
    const int labelWidth = std::min(fm.horizontalAdvance(m_row.title), area.width() / 2);
    p.setPen(QColor(0x21, 0x21, 0x21));
    p.drawText(QRect(area.left(), area.top(), labelWidth, area.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_row.title, Qt::ElideRight, labelWidth));
    // The chevron.
    const QPointF tip(area.right() - 4, area.center().y());
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({tip + QPointF(-6, -6), tip, tip + QPointF(-6, 6)}));
    // The value, right-aligned before the chevron, cut to the room left.
    const QRect valueRect(area.left() + labelWidth + 16, area.top(),
                          area.width() - labelWidth - 16 - chevronWidth - 8, area.height());
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(QColor(0x75, 0x75, 0x75));
    p.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(m_row.value, Qt::ElideMiddle, valueRect.width()));
    if (hasFocus()) {
        p.setPen(QPen(ui::accent(), 2.0));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on this rectangle, so the larger bottom inset keeps the ring off the
        // separator.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -2));
    }
    p.fillRect(QRect(kSide, height() - 1, width() - kSide, 1), QColor(0xEE, 0xEE, 0xEE));
}
