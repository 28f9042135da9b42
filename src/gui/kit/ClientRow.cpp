/*
 * Lays out and paints one client line: the text at the left and, for this client, a tinted badge
 * at the right end. The badge's width is worked out first and taken off the room, then the text is
 * fitted into what remains. The static functions take the client and font as arguments, so a line
 * can be painted without a widget; the widget's own painting, size hints and shown text go through
 * the same helpers, which keeps measured and drawn widths equal.
 */
#include "gui/kit/ClientRow.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "core/flows/sessions.h"

namespace {

constexpr int kTextPixels = 16;
constexpr int kMarkPixels = 12;
constexpr int kMarkGap = 12;
constexpr int kMarkPadding = 6;
// The shortened line is rebuilt with this separator, so it has to match the one
// Sessions::clientText puts between the parts, or cut rows would look different from whole ones.
const QString kSeparator = QStringLiteral(" · ");

QFont lineFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(kTextPixels);
    return font;
}

QFont markFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(kMarkPixels);
    return font;
}

QString markText() {
    return QString::fromUtf8(Sessions::kThisClient);
}

// The width the mark takes with its gap before it; 0 for other clients.
int markWidth(const BasicClass& client, const QFont& base) {
    // Returning 0 also tells paintLine to draw no badge. Otherwise, a mark text 24 pixels wide
    // gives 24 + 2 * 6 + 12 = 48.
    if (!Sessions::isThisClient(client)) return 0;
    return QFontMetrics(markFont(base)).horizontalAdvance(markText()) + 2 * kMarkPadding + kMarkGap;
}

}  // namespace

ClientRow::ClientRow(const BasicClass& client, QWidget* parent)
    : QWidget(parent), m_client(client) {
    setObjectName(QStringLiteral("clientRow"));
    setFixedHeight(kHeight);
    setAccessibleName(Sessions::clientText(client) +
                      (marked() ? QLatin1Char(' ') + markText() : QString()));
    setToolTip(Sessions::clientText(client));
}

bool ClientRow::marked() const {
    return Sessions::isThisClient(m_client);
}

// Subtracts the same side margins and mark width as paintEvent and paintLine do together, so the
// result is the text really drawn. Change one and the other has to follow.
QString ClientRow::shownText() const {
    const QFont font = lineFont(this->font());
    const int width = this->width() - 2 * kSide - markWidth(m_client, this->font());
    return fitted(m_client, QFontMetrics(font), width);
}

// Tries three forms in turn: the whole line, the line with its host elided in the middle, and the
// whole line cut at its right end. The metrics must belong to the font the text is drawn with.
QString ClientRow::fitted(const BasicClass& client, const QFontMetrics& metrics, int width) {
    const QString whole = Sessions::clientText(client);
    if (metrics.horizontalAdvance(whole) <= width) return whole;
    const QString host = client.host.trimmed();
    if (!host.isEmpty()) {
        // Everything but the host, and the room that leaves for it.
        const QString platform = Sessions::clientPlatform(client);
        const QString time = Sessions::clientTime(client);
        // An empty platform or time takes its separator with it, so no stray dot is left at either
        // end.
        const QString before = platform.isEmpty() ? QString() : platform + kSeparator;
        const QString after = time.isEmpty() ? QString() : kSeparator + time;
        // With a width of 300 and 180 pixels for platform, time and separators, the host gets 120.
        // Room may come out negative; the check below then falls through to the plain cut at the
        // end.
        const int room = width - metrics.horizontalAdvance(before + after);
        const QString ellipsis = QStringLiteral("…");
        if (room >= metrics.horizontalAdvance(ellipsis))
            return before + metrics.elidedText(host, Qt::ElideMiddle, room) + after;
    }
    return metrics.elidedText(whole, Qt::ElideRight, std::max(0, width));
}

void ClientRow::paintLine(QPainter* painter, const QRect& area, const BasicClass& client,
                          const QFont& font) {
    // The painter belongs to the caller, so font, pen, brush and render hint are put back at the
    // end.
    painter->save();
    const int mark = markWidth(client, font);
    const QFont text = lineFont(font);
    painter->setFont(text);
    painter->setPen(QColor(0x21, 0x21, 0x21));
    const QRect textRect(area.left(), area.top(), std::max(0, area.width() - mark), area.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      fitted(client, QFontMetrics(text), textRect.width()));
    if (mark > 0) {
        const QFont small = markFont(font);
        const QFontMetrics metrics(small);
        // The mark width includes the gap before the badge; without it, 48 becomes a badge of 36,
        // text plus padding on both sides.
        const int width = mark - kMarkGap;
        const int height = metrics.height() + 4;
        // QRect::right() is left + width - 1, so the 1 is added back to make the badge end flush
        // with the area.
        const QRectF badge(area.right() + 1 - width, area.center().y() - height / 2.0 + 1, width,
                           height);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x21, 0x96, 0xF3, 0x22));
        painter->drawRoundedRect(badge, 4, 4);
        painter->setFont(small);
        painter->setPen(QColor(0x19, 0x76, 0xD2));
        painter->drawText(badge, Qt::AlignCenter, markText());
    }
    painter->restore();
}

QSize ClientRow::sizeHint() const {
    return QSize(QFontMetrics(lineFont(font())).horizontalAdvance(Sessions::clientText(m_client)) +
                     2 * kSide + markWidth(m_client, font()),
                 kHeight);
}

// Leaves the text out, so a layout may shrink the row and the line is elided instead of forcing
// the window wider.
QSize ClientRow::minimumSizeHint() const {
    return QSize(2 * kSide + markWidth(m_client, font()), kHeight);
}

void ClientRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bottom pixel row is kept out of the text area because the divider is filled there next.
    paintLine(&painter, rect().adjusted(kSide, 0, -kSide, -1), m_client, font());
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xE0, 0xE0, 0xE0));
}
