#include "gui/kit/popTooltip.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "gui/kit/ui.h"

namespace {

constexpr int kArrowHeight = 8;
constexpr int kArrowWidth = 16;
constexpr int kRadius = 6;
constexpr int kPadding = 10;
constexpr int kGap = 2;         // between the anchor and the pointer's tip
constexpr int kWindowEdge = 4;  // the bubble keeps this far inside the window

// The pointed pop-up: a white rounded box with a triangle towards its anchor. It is a
// Qt::Popup, so a press outside closes it; it deletes itself once closed.
class Bubble : public QWidget {
public:
    explicit Bubble(QWidget* window)
        : QWidget(window, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("popTooltipBubble"));
        layout_ = new QVBoxLayout(this);
        layout_->setSpacing(6);
        setPointer(true, 0);
    }

    ~Bubble() override {
        if (shown_) noteDismissed();
    }

    QVBoxLayout* column() const { return layout_; }

    // Watches every view inside so that a press on any of them counts as a click into
    // the pop-up, whether or not that view handles the press itself.
    void watchContent() {
        for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    }

    void setPointer(bool onTop, int x) {
        pointerOnTop_ = onTop;
        pointerX_ = x;
        const int extra = kPadding + kArrowHeight;
        layout_->setContentsMargins(kPadding, onTop ? extra : kPadding, kPadding,
                                    onTop ? kPadding : extra);
        updateMask();
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            // A press that a child ignores travels up to its parents; only the view
            // that received it first counts, so each click is logged once.
            const auto* press = static_cast<QMouseEvent*>(event);
            const QPoint local = mapFromGlobal(press->globalPosition().toPoint());
            if (watched == childAt(local)) noteClick();
        }
        return QWidget::eventFilter(watched, event);
    }

protected:
    void showEvent(QShowEvent* event) override {
        shown_ = true;
        QWidget::showEvent(event);
    }

    void hideEvent(QHideEvent* event) override {
        noteDismissed();
        QWidget::hideEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (rect().contains(pos) && !childAt(pos)) noteClick();
        // The base class closes a pop-up when the press lands outside it.
        QWidget::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The window is cut to the bubble's shape (see resizeEvent), so the corners
        // never show as black squares where no compositor blends them; inside it the
        // ground is white.
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QPen(QColor(0xD6, 0xD6, 0xD6), 1.0));
        painter.setBrush(Qt::white);
        painter.drawPath(shape());
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        updateMask();
    }

private:
    // The rounded box with its pointer.
    QPainterPath shape() const {
        const QRectF box =
            QRectF(rect()).adjusted(0.5, pointerOnTop_ ? kArrowHeight + 0.5 : 0.5, -0.5,
                                    pointerOnTop_ ? -0.5 : -kArrowHeight - 0.5);
        QPainterPath body;
        body.addRoundedRect(box, kRadius, kRadius);
        QPainterPath pointer;
        const qreal half = kArrowWidth / 2.0;
        const qreal x = pointerX_ + 0.5;
        if (pointerOnTop_) {
            pointer.moveTo(x - half, box.top() + 1);
            pointer.lineTo(x, 0.5);
            pointer.lineTo(x + half, box.top() + 1);
        } else {
            pointer.moveTo(x - half, box.bottom() - 1);
            pointer.lineTo(x, height() - 0.5);
            pointer.lineTo(x + half, box.bottom() - 1);
        }
        pointer.closeSubpath();
        return body.united(pointer).simplified();
    }

    void updateMask() {
        QPainterPath outline = shape();
        // Half a pixel outwards, so the border line lies inside the mask.
        QPainterPathStroker stroker;
        stroker.setWidth(1.0);
        outline = outline.united(stroker.createStroke(outline));
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }

    void noteClick() { qInfo("popup item clicked"); }

    void noteDismissed() {
        if (dismissed_) return;
        dismissed_ = true;
        qInfo("on dismissed called");
    }

    QVBoxLayout* layout_ = nullptr;
    bool pointerOnTop_ = true;
    int pointerX_ = 0;
    bool shown_ = false;
    bool dismissed_ = false;
};

// Sizes the bubble to `width`, places it next to `anchor` inside the anchor's window
// (below when it fits there, else above) and shows it.
void placeAndShow(Bubble* bubble, QWidget* anchor, int width) {
    QWidget* window = anchor->window();
    const QRect win(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect target(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());

    QLayout* layout = bubble->column();
    layout->activate();
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                             : layout->totalSizeHint().height();
    height = std::max(height, layout->totalMinimumSize().height());
    bubble->setFixedSize(width, height);

    const bool fitsBelow = target.bottom() + 1 + kGap + height <= win.bottom() + 1;
    const bool fitsAbove = target.top() - kGap - height >= win.top();
    const bool below = fitsBelow || !fitsAbove;

    int x = target.center().x() - width / 2;
    x = std::min(x, win.right() + 1 - kWindowEdge - width);
    x = std::max(x, win.left() + kWindowEdge);
    const int y = below ? target.bottom() + 1 + kGap : target.top() - kGap - height;

    const int lowest = kRadius + kArrowWidth / 2;
    const int highest = std::max(lowest, width - kRadius - kArrowWidth / 2);
    bubble->setPointer(below, std::clamp(target.center().x() - x, lowest, highest));
    bubble->move(x, y);
    bubble->show();
}

QWidget* windowFor(QWidget* caller, QWidget* anchor) {
    if (caller) return caller->window();
    if (anchor) return anchor->window();
    return ui::root();
}

}  // namespace

namespace popTooltip {
namespace {
QPointer<QWidget>& last() {
    static QPointer<QWidget> bubble;
    return bubble;
}
}  // namespace

QWidget* showPopView(QWidget* caller, QWidget* content, QWidget* anchor) {
    if (!anchor) anchor = caller ? caller : ui::root();
    if (!anchor) return nullptr;
    if (last()) last()->close();

    auto* bubble = new Bubble(windowFor(caller, anchor));
    if (content) {
        if (auto* label = qobject_cast<QLabel*>(content)) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
        }
        bubble->column()->addWidget(content);
    }
    bubble->watchContent();
    last() = bubble;
    placeAndShow(bubble, anchor, qRound(SystemUtil::width(caller) / 3.0));
    return bubble;
}

QWidget* current() {
    return last().data();
}
}  // namespace popTooltip

namespace popupTipsview {
namespace {
QPointer<QWidget>& last() {
    static QPointer<QWidget> bubble;
    return bubble;
}
}  // namespace

QWidget* showPopView(QWidget* caller, const QList<QWidget*>& column, QWidget* anchor) {
    if (!anchor) anchor = caller ? caller : ui::root();
    if (!anchor) return nullptr;
    if (last()) last()->close();

    auto* bubble = new Bubble(windowFor(caller, anchor));
    for (QWidget* view : column)
        if (view) bubble->column()->addWidget(view);
    bubble->watchContent();
    last() = bubble;
    placeAndShow(bubble, anchor, qRound(SystemUtil::width(caller) / 5.0));
    return bubble;
}

QWidget* current() {
    return last().data();
}

void dismiss() {
    if (last()) last()->close();
}
}  // namespace popupTipsview
