/*
 * Shows a choice as two buttons in a thin rounded frame, both ending in the same callback. The
 * view keeps the whole value, while the value button shows as much of it as its width allows.
 * Setting a value updates the button's size hint, has the surrounding layout run at once, and the
 * resulting resize fits the label again. The size hint is based on the whole value and not on the
 * cut label, so the button can grow back when room returns.
 */
#include "gui/kit/DropdownSelectView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"

namespace {
constexpr int kGap = 4;
constexpr int kInner = 4;
constexpr int kArrowIcon = 22;
constexpr int kMinValueWidth = 56;

// The value button: as wide as the whole value when there is room, and else as wide
// as the room, with the value cut by "…" and whole in its tooltip. A long name never
// widens what holds the selector.
class ValueButton : public QPushButton {
public:
    explicit ValueButton(QWidget* parent) : QPushButton(parent) {
        // Preferred lets the layout go below the size hint, down to minimumSizeHint; the height
        // stays fixed.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // may shrink
    }

    // The value is stored before updateGeometry because sizeHint reads it. The explicit fit is
    // needed since no resize event comes when the width stays the same.
    void setValue(const QString& value) {
        value_ = value;
        updateGeometry();
        fit();
    }

    QSize sizeHint() const override {
        QSize s = QPushButton::sizeHint();
        const QFontMetrics fm(font());
        // The base hint is measured on the label now shown, which may be cut, so its width is
        // swapped for that of the whole value. With a base hint of 76, a cut label of 60 and a
        // whole value of 150, the hint becomes 76 + 150 - 60 = 166.
        s.rwidth() += textWidth(fm, ui::buttonText(value_)) - textWidth(fm, text());
        return s;
    }
    QSize minimumSizeHint() const override {
        QSize s = sizeHint();
        // A value needing less than 56 pixels keeps its own smaller width as the minimum.
        s.setWidth(std::min(s.width(), kMinValueWidth));
        return s;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override {
        QPushButton::changeEvent(event);
        // A new font or style changes text width and padding without any resize, so the label has
        // to be fitted again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
    }

private:
    static int textWidth(const QFontMetrics& fm, const QString& label) {
        return fm.size(Qt::TextShowMnemonic, label).width();
    }

    void fit() {
        // Applies the style sheet first; otherwise the font and padding measured below could be
        // those from before styling.
        ensurePolished();
        const QFontMetrics fm(font());
        // What the button needs besides its text, such as padding. With a base hint of 76 and a
        // label of 60 this is 16, so a button 120 wide has 104 for the value.
        const int chrome = QPushButton::sizeHint().width() - textWidth(fm, text());
        const int room = std::max(0, width() - chrome);
        const bool fits = fm.horizontalAdvance(value_) <= room;
        const QString shown = fits ? value_ : fm.elidedText(value_, Qt::ElideRight, room);
        const QString label = ui::buttonText(shown);
        if (label != text()) setText(label);
        // The tooltip is cleared once the value fits, so it never repeats a label that is fully
        // visible.
        setToolTip(fits ? QString() : ui::plainToolTip(value_));
    }

    QString value_;
};

}  // namespace

DropdownSelectView::DropdownSelectView(const QString& value, std::function<void()> onPress,
                                       QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInner, kInner, kInner, kInner);
    layout->setSpacing(kGap);

    const QColor blue = ui::accent();

    select_ = new QPushButton(QStringLiteral("选择保存任务组"), this);
    select_->setObjectName(QStringLiteral("selectButton"));
    select_->setIcon(icons::arrowDown(Qt::white, kArrowIcon));
    select_->setIconSize(QSize(kArrowIcon, kArrowIcon));
    // Right-to-left puts the arrow after the label; the label itself is unaffected.
    select_->setLayoutDirection(Qt::RightToLeft);
    select_->setCursor(Qt::PointingHandCursor);
    // Inside a dialog a QPushButton is auto-default, and Return pressed elsewhere could trigger
    // it; both buttons opt out.
    select_->setAutoDefault(false);
    select_->setMinimumHeight(32);
    select_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none;"
                       " border-radius: 4px; font-size: 14px; padding: 0 8px 0 12px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:focus { border: 2px solid %4; }"
                       "QPushButton:disabled { background: #B0BEC5; }")
            .arg(blue.name(), blue.darker(106).name(), blue.darker(115).name(),
                 blue.darker(200).name()));
    layout->addWidget(select_);

    value_ = new ValueButton(this);
    value_->setObjectName(QStringLiteral("valueButton"));
    value_->setFlat(true);
    value_->setCursor(Qt::PointingHandCursor);
    value_->setAutoDefault(false);
    value_->setMinimumHeight(32);
    value_->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: #607D8B; font-size: 16px; border: none; border-radius: 4px;"
            " background: transparent; padding: 0 8px; text-align: left; }"
            "QPushButton:hover { background: rgba(96, 125, 139, 20); }"
            "QPushButton:pressed { background: rgba(96, 125, 139, 40); }"
            "QPushButton:focus { border: 2px solid %1; }"
            "QPushButton:disabled { color: #B0BEC5; }")
            .arg(blue.darker(200).name()));
    // The stretch hands spare width to the value; the blue button has none.
    layout->addWidget(value_, 1);
    // Has to come after value_ is created, because setValue passes the text on to it.
    setValue(value);

    // Both take the focus only from the keyboard (so ":focus" marks just that), and
    // Return or Enter presses them.
    for (QPushButton* b : {select_, value_}) {
        b->setFocusPolicy(Qt::TabFocus);
        MaterialButtonEx::pressOnEnter(b);
    }
    connect(select_, &QPushButton::clicked, this, &DropdownSelectView::press);
    connect(value_, &QPushButton::clicked, this, &DropdownSelectView::press);
}

QString DropdownSelectView::value() const {
    // Returned from the view's own copy, as the button's text may be cut with an ellipsis.
    return value_text_;
}

void DropdownSelectView::setValue(const QString& value) {
    value_text_ = value;
    // The cast holds because the constructor always creates value_ as a ValueButton; the member
    // has the base type since that class is local to this file.
    static_cast<ValueButton*>(value_)->setValue(value);
    updateGeometry();
    if (QWidget* holder = parentWidget(); holder && holder->layout()) {
        // Laid out at once, so that the value shows from now on as it fits.
        holder->layout()->activate();
    } else if (isVisible()) {
        adjustSize();  // placed by hand: take the size the value needs
    }
}

QAbstractButton* DropdownSelectView::selectButton() const {
    return select_;
}

QAbstractButton* DropdownSelectView::valueButton() const {
    return value_;
}

void DropdownSelectView::press() {
    // Calling an empty std::function throws, so a view without a callback ignores presses.
    if (onPress_) onPress_();
}

void DropdownSelectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xCC, 0xCC, 0xCC), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel line on whole pixels, keeping the straight edges
    // sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}
