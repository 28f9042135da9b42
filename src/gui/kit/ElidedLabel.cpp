/*
 * Wraps a text into a limited number of lines and elides the last one. A single layout routine
 * computes the lines from the text, font and width, and painting, height and shown text all call
 * it, so they agree at any given width. Nothing is cached: the lines are worked out afresh on each
 * call.
 */
#include "gui/kit/ElidedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include "gui/kit/ui.h"

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needed for layouts to ask heightForWidth, since a narrower label wraps into more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The tooltip depends on length alone, not on whether the text was cut, and holds at most 2000
    // characters.
    setToolTip(text.size() > 40 ? ui::plainToolTip(text.left(2000)) : QString());
    updateGeometry();
    update();
}

QStringList ElidedLabel::layoutLines(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) return lines;
    // Line breaks and control characters in the value would only disturb the layout.
    QString flat = m_text;
    // Each character is replaced by exactly one space, so the text keeps its length.
    for (QChar& c : flat)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator) c = u' ';
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With a limit of 3, two lines are wrapped normally and the third gets everything from its
        // start onward. elidedText returns that rest unchanged if it fits. The limit must be at
        // least 1 for this test to be met.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes the rest of the text, cut with an ellipsis.
            const QString rest = flat.mid(line.textStart());
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QString ElidedLabel::shownText() const {
    return layoutLines(width()).join(u'\n');
}

int ElidedLabel::heightForWidth(int width) const {
    // An empty text still counts as one line, so the label does not collapse to zero height.
    const int lines = std::max<qsizetype>(1, layoutLines(width).size());
    return lines * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
    // The hinted width is always 200, but the height is worked out for the current width once that
    // is larger, so a wide label does not ask for lines it no longer needs.
    return QSize(200, heightForWidth(std::max(width(), 200)));
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(40, fontMetrics().lineSpacing());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const int spacing = fontMetrics().lineSpacing();
    int y = 0;
    // Steps by the same line spacing heightForWidth multiplies by. In a widget given less height
    // than that, the lower lines are clipped.
    for (const QString& line : layoutLines(width())) {
        p.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}
