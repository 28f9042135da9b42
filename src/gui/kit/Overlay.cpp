/*
 * Covers the root window with a widget that carries one item at a time, as a box built afresh for
 * each show. The show methods fill the box and hand it to present(), which clears the old item,
 * raises generation_ and places the new box; only then do they set what clear() resets, such as
 * the timer or the cancel action. An item leaves through clear(), either directly or at the end of
 * the fade that dismiss() starts. One event filter on the root follows its size, and another on
 * the application holds back input while a mask is up.
 */
#include "gui/kit/Overlay.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtDebug>

#include <algorithm>
#include <utility>

#include "gui/kit/ModalLayer.h"
#include "gui/kit/ui.h"

namespace {

constexpr int kFadeMs = 200;
constexpr int kRadius = 10;
constexpr int kToastTextSize = 22;
constexpr int kMaskTextSize = 14;
constexpr int kSpinnerSize = 40;
// An alpha of 204 out of 255 makes the box 80% opaque, so the window still shows faintly through
// it.
const QColor kBoxColor(0, 0, 0, 204);

// The dark rounded box in the middle of the overlay.
class OverlayBox : public QWidget {
public:
    explicit OverlayBox(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("overlayBox"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBoxColor);
        p.drawRoundedRect(rect(), kRadius, kRadius);
    }
};

// Twelve dots on a circle whose brightness runs around it.
class FadingCircle : public QWidget {
public:
    static constexpr int kDots = 12;

    explicit FadingCircle(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(kSpinnerSize, kSpinnerSize);
        setObjectName(QStringLiteral("spinner"));
        // 1200 / 12 gives a step every 100 ms, so the bright dot goes round once in 1.2 seconds.
        timer_->setInterval(1200 / kDots);
        connect(timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % kDots;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden one causes no wakeups or
    // repaints.
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // At the fixed size of 40 the dot radius is 3, and its centre lies 20 - 3 = 17 from the
        // middle, so the dots just touch the edge without being clipped.
        const double dot = width() * 0.075;
        const QPointF centre = QRectF(rect()).center();
        // Adding kDots keeps the left side of the modulo from going negative: with step_ 0 and i
        // 1, (0 - 1 + 12) % 12 is 11, the dimmest dot.
        for (int i = 0; i < kDots; ++i) {
            // The dot at the head is fully white; the ones behind it fade out.
            const int behind = (step_ - i + kDots) % kDots;
            QColor c(Qt::white);
            // The alpha falls evenly from 1.0 at the head (behind 0) to 0.2 at the last dot
            // (behind 11), so no dot vanishes entirely.
            c.setAlphaF(1.0 - 0.8 * behind / double(kDots - 1));
            p.setBrush(c);
            // The saved state is restored after each dot, because translate() and rotate() add up
            // and would otherwise carry over into the next one. Dot i sits i * 30 degrees
            // clockwise from the top.
            p.save();
            p.translate(centre);
            p.rotate(i * 360.0 / kDots);
            p.drawEllipse(QPointF(0, -(width() / 2.0 - dot)), dot, dot);
            p.restore();
        }
    }

private:
    QTimer* timer_;
    int step_ = 0;
};

QLabel* makeText(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = ui::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("overlayText"));
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    // The style sheet sets colours only, so the pixel size given to the font above stays in force,
    // and fitText() measures with that font.
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// Keeps long texts inside the window: wraps them at `maxWidth`.
void fitText(QLabel* label, int maxWidth) {
    // The text is measured as one line. A shorter text keeps its natural width; a longer one gets
    // a fixed width, since a wrapping label would otherwise choose a preferred width of its own.
    const int natural = QFontMetrics(label->font()).horizontalAdvance(label->text());
    if (natural > maxWidth) {
        label->setWordWrap(true);
        label->setFixedWidth(maxWidth);
    }
}

}  // namespace

// Starts hidden, without focus and letting the mouse through, which is also the state clear()
// returns to. The timer ends in dismiss() rather than clear(), so a toast that runs out fades
// away.
Overlay::Overlay(QWidget* root) : QWidget(root), root_(root), toastTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(root->rect());
    toastTimer_->setSingleShot(true);
    connect(toastTimer_, &QTimer::timeout, this, [this] { dismiss(); });
    root->installEventFilter(this);
    hide();
}

// The root may be half gone here: only the application filter is taken back.
Overlay::~Overlay() {
    if (blocking_) qApp->removeEventFilter(this);
}

// The new overlay is a child of `root`, which therefore owns and deletes it. A null root yields
// null.
Overlay* Overlay::install(QWidget* root) {
    if (!root) return nullptr;
    if (auto* existing = ui::layerOf<Overlay>(root)) return existing;
    return new Overlay(root);
}

Overlay* Overlay::instance() {
    return ui::layerOf<Overlay>(ui::root());
}

void Overlay::showToast(const QString& text, int milliseconds) {
    auto* box = new OverlayBox(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(28, 16, 28, 16);
    QLabel* label = makeText(text, kToastTextSize, box);
    // The text may take 70% of the width but at least 200: a window 1000 wide allows 700, while
    // one 250 wide would give 175 and is raised to 200.
    fitText(label, std::max(200, width() * 7 / 10));
    layout->addWidget(label);
    present(Kind::Toast, text, box);
    // The timer starts after present(), whose clear() would stop it again. A negative time counts
    // as 0, so the toast starts to fade on the next turn of the event loop.
    toastTimer_->start(std::max(0, milliseconds));
}

void Overlay::showActionToast(const QString& text, const QString& action, int milliseconds,
                              std::function<void()> onAction) {
    auto* box = new OverlayBox(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(28, 12, 16, 12);
    layout->setSpacing(20);
    QLabel* label = makeText(text, kToastTextSize, box);
    fitText(label, std::max(200, width() / 2));
    layout->addWidget(label);
    auto* button = new QPushButton(ui::buttonText(action), box);
    button->setObjectName(QStringLiteral("toastAction"));
    // Pressing the button must not pull the keyboard focus out of the widget the user is working
    // in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    QFont f = button->font();
    f.setPixelSize(kToastTextSize - 4);
    button->setFont(f);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: #90CAF9; background: transparent; border: none; padding: 4px 8px; }"
        "QPushButton:hover { color: white; }"));
    // present() raises the counter exactly once: if generation_ is 4 here, the button remembers 5
    // and the toast becomes 5.
    const quint64 generation = generation_ + 1;  // the one present() gives this toast
    connect(button, &QPushButton::clicked, this,
            [this, generation, onAction = std::move(onAction)] {
                if (generation != generation_) return;
                // The fade starts before the action runs, so a toast or mask shown by the action
                // replaces this one instead of being dismissed in its place.
                dismiss();
                if (onAction) onAction();
            });
    layout->addWidget(button);
    present(Kind::Toast, text, box);
    // These settings follow present(), which resets the flag and makes toasts ignore the mouse.
    // The second placeBox() then sees the flag and limits the overlay to the box, so clicks beside
    // it reach the window.
    actionToast_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    placeBox();
    toastTimer_->start(std::max(0, milliseconds));
}

void Overlay::showMask(const QString& text, std::function<void()> onCancel) {
    auto* box = new OverlayBox(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(14);
    layout->addWidget(new FadingCircle(box), 0, Qt::AlignHCenter);
    QLabel* label = makeText(text, kMaskTextSize, box);
    fitText(label, std::max(200, width() / 2));
    // With an empty text the label is hidden and takes no room in the layout, leaving the spinner
    // alone.
    label->setVisible(!text.isEmpty());
    layout->addWidget(label);
    QPushButton* cancel = nullptr;
    if (onCancel) {
        cancel = new QPushButton(QStringLiteral("取消"), box);
        cancel->setObjectName(QStringLiteral("maskCancelButton"));
        cancel->setToolTip(QStringLiteral("Esc"));
        cancel->setCursor(Qt::PointingHandCursor);
        // The keyboard way out is Esc; the focus stays on the mask.
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: transparent; font-size: 13px;"
                           " border: 1px solid rgba(255, 255, 255, 150); border-radius: 4px;"
                           " padding: 2px 14px; }"
                           "QPushButton:hover { background: rgba(255, 255, 255, 40); }"
                           "QPushButton:pressed { background: rgba(255, 255, 255, 70); }"));
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
    }
    box->setMinimumWidth(120);
    present(Kind::Mask, text, box);
    // The action is stored after present(), because clear() inside it empties cancel_.
    if (cancel) {
        cancel_ = std::move(onCancel);
        cancelButton_ = cancel;
        connect(cancel, &QPushButton::clicked, this, [this] { cancelMask(); });
    }
}

QAbstractButton* Overlay::cancelButton() const {
    // cancel_ decides, not the button: during a fade the button still exists but can no longer
    // cancel, so null is returned.
    return cancel_ ? cancelButton_.data() : nullptr;
}

bool Overlay::cancelMask() {
    if (kind_ != Kind::Mask || !cancel_) return false;
    // The action moves to a local first, because clear() empties cancel_ and the action may itself
    // show a new cancellable mask. A second press or Esc finds cancel_ empty, so the action runs
    // at most once.
    const std::function<void()> cancel = std::move(cancel_);
    cancel_ = nullptr;
    // The mask goes first (without a fade: the user asked for it), so whatever the
    // action shows lands on a free window.
    clear();
    cancel();
    return true;
}

void Overlay::present(Kind kind, const QString& text, QWidget* box) {
    // The old item goes before box_ is set, since clear() deletes whatever box_ points to. The new
    // generation then makes fades of older items lose their claim to remove anything.
    clear();
    ++generation_;
    kind_ = kind;
    text_ = text;
    box_ = box;
    auto* effect = new QGraphicsOpacityEffect(box);
    effect->setOpacity(1.0);
    // The box takes ownership of the effect, so deleting the box also deletes the effect and nulls
    // effect_.
    box->setGraphicsEffect(effect);
    effect_ = effect;
    // placeBox() reads the size of the box, so the layout has to settle it first.
    box->adjustSize();

    setGeometry(root_->rect());
    setAttribute(Qt::WA_TransparentForMouseEvents, kind == Kind::Toast);
    setBlocking(kind == Kind::Mask);
    show();
    raise();
    box->show();
    placeBox();
}

// Does no harm when nothing shows, and leaves generation_ alone, so only a new show invalidates a
// running fade.
void Overlay::clear() {
    toastTimer_->stop();
    cancel_ = nullptr;
    // Blocking ends before hide(), because setBlocking() hands the focus back only if the overlay
    // still has it, and hiding would take it away.
    setBlocking(false);
    if (box_) delete box_.data();
    kind_ = Kind::None;
    text_.clear();
    actionToast_ = false;
    // Drops the region set for an action toast; otherwise the next item would be clipped to that
    // toast's box.
    clearMask();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
}

// Input stays blocked while a mask fades, since blocking ends only in clear(). When nothing shows,
// `done` runs before this returns.
void Overlay::dismiss(std::function<void()> done) {
    if (kind_ == Kind::None) {
        if (done) done();
        return;
    }
    toastTimer_->stop();
    cancel_ = nullptr;  // a mask on its way out is no longer the user's to cancel
    // The item already fading: only wait for the same fade.
    if (fade_ && fadeGeneration_ == generation_) {
        if (done) connect(fade_.data(), &QVariantAnimation::finished, this, std::move(done));
        return;
    }
    const quint64 generation = generation_;
    // A guarded pointer, because a new show can delete the box and its effect while this fade is
    // still running.
    QPointer<QGraphicsOpacityEffect> effect = effect_;
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(effect ? effect->opacity() : 1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [effect](const QVariant& v) {
        if (effect) effect->setOpacity(v.toDouble());
    });
    // A show during the fade replaced the item: the fade then removes nothing.
    connect(fade, &QVariantAnimation::finished, this, [this, generation] {
        if (generation == generation_) clear();
    });
    // Connected after the handler that calls clear(), and Qt calls slots in the order of
    // connection, so `done` finds the item gone and the window free. It also runs if a newer item
    // has taken over.
    if (done) connect(fade, &QVariantAnimation::finished, this, std::move(done));
    fade_ = fade;
    fadeGeneration_ = generation;
    // The animation deletes itself when it ends, which nulls fade_.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

Overlay::Kind Overlay::kind() const {
    return kind_;
}
QString Overlay::text() const {
    return text_;
}
QWidget* Overlay::box() const {
    return box_.data();
}

void Overlay::placeBox() {
    if (!box_) return;
    QRect r(QPoint(0, 0), box_->size());
    r.moveCenter(rect().center());
    // A toast raised while a dialog sits over the centre of the window would hide part
    // of it: it then goes just below the dialog (or above when there is no room).
    const ModalLayer* layer = root_->findChild<ModalLayer*>(QString(), Qt::FindDirectChildrenOnly);
    const QWidget* panel = layer ? layer->topPanel() : nullptr;
    if (kind_ == Kind::Toast && panel) {
        // The overlay fills the root from its origin, so a position mapped to the root is valid
        // for the box as well.
        const QRect dialog(panel->mapTo(root_, QPoint(0, 0)), panel->size());
        if (dialog.intersects(r)) {
            constexpr int gap = 16;
            // In a window 600 high with a toast 60 high, a dialog ending at 399 gives 399 + 16 +
            // 60 = 475, so the toast goes below it at 415. A dialog from 100 to 559 gives 635, so
            // it goes above, with its bottom at 84. Where neither fits, as with a panel filling
            // the window, it stays centred.
            if (dialog.bottom() + gap + r.height() < height())
                r.moveTop(dialog.bottom() + gap);
            else if (dialog.top() - gap - r.height() >= 0)
                r.moveBottom(dialog.top() - gap);
        }
    }
    box_->setGeometry(r);
    if (actionToast_) setMask(QRegion(r));
}

void Overlay::setBlocking(bool on) {
    // Repeated calls change nothing, so the remembered focus is not overwritten by the overlay
    // itself.
    if (on == blocking_) return;
    blocking_ = on;
    if (on) {
        focusBeforeMask_ = root_->focusWidget();
        setFocusPolicy(Qt::StrongFocus);
        setFocus(Qt::OtherFocusReason);
        // A filter on the application sees events before their receivers do, so no widget needs a
        // filter of its own.
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        const bool hadFocus = hasFocus();
        setFocusPolicy(Qt::NoFocus);
        // Focus that has moved elsewhere in the meantime is left there, and a remembered widget
        // that was deleted reads as null.
        if (hadFocus && focusBeforeMask_) focusBeforeMask_->setFocus(Qt::OtherFocusReason);
        focusBeforeMask_.clear();
    }
}

// While a mask shows, no widget of the root window takes input (the overlay itself
// included, so a tap on the mask or a Tab key does nothing either).
bool Overlay::blocksInput(QObject* receiver, const QEvent* event) const {
    if (!blocking_ || !ui::isInputEvent(event->type())) return false;
    QObject* o = receiver;
    while (o && !o->isWidgetType()) o = o->parent();  // shortcuts and actions
    auto* widget = static_cast<QWidget*>(o);
    // The cancel button is exempt only while the action is pending; once a fade begins, it is
    // blocked like the rest.
    if (cancel_ && cancelButton_ && widget == cancelButton_.data()) return false;
    // Widgets in other top-level windows, and receivers with no widget among their parents, keep
    // their input.
    return widget && widget->window() == root_->window();
}

// Esc on a cancellable mask, from wherever the key arrives in the root window.
bool Overlay::isCancelKey(QObject* receiver, const QEvent* event) const {
    if (!blocking_ || !cancel_) return false;
    // Qt sends ShortcutOverride ahead of a key press; claiming it keeps a shortcut bound to Esc
    // from taking the key.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return false;
    QObject* o = receiver;
    while (o && !o->isWidgetType()) o = o->parent();
    auto* widget = static_cast<QWidget*>(o);
    return widget && widget->window() == root_->window();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_) {
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(root_->rect());
                placeBox();
                break;
            // The raise is queued because this event can arrive while the new child is still being
            // constructed and has yet to take its place in the stack.
            case QEvent::ChildAdded:
                // Views added to the root later must not cover the overlay.
                if (isVisible())
                    QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    // Tested before blocksInput(), which would swallow Esc along with the other keys.
    if (isCancelKey(watched, event)) {
        // The override is only accepted, so that the key press itself follows.
        event->accept();
        if (event->type() == QEvent::KeyPress) cancelMask();
        return true;
    }
    if (blocksInput(watched, event)) return true;
    // Focus given to a widget under the mask (e.g. by a press that the mask then
    // swallowed) goes back to the mask.
    if (blocking_ && event->type() == QEvent::FocusIn && watched != this &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == root_->window()) {
        // Queued so that the focus does not change again in the middle of delivering FocusIn. The
        // mask may be gone by the time the call runs, hence the second check.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (blocking_) setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// The overlay itself stays clear; only its box is drawn.
void Overlay::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
}

namespace toast {
void show(const QString& text, int milliseconds) {
    if (Overlay* overlay = Overlay::instance())
        overlay->showToast(text, milliseconds);
    else
        qInfo().noquote() << text;
}
// Without an overlay only the text is logged, and `onAction` is dropped uncalled.
void showAction(const QString& text, const QString& action, std::function<void()> onAction,
                int milliseconds) {
    if (Overlay* overlay = Overlay::instance())
        overlay->showActionToast(text, action, milliseconds, std::move(onAction));
    else
        qInfo().noquote() << text;
}
}  // namespace toast

namespace loading {
void show_mask(const QString& text, std::function<void()> onCancel) {
    if (Overlay* overlay = Overlay::instance())
        overlay->showMask(text, std::move(onCancel));
    else
        qInfo().noquote() << text;
}

// Without an overlay `done` still runs, at once, so work chained to it goes on.
void dismiss(std::function<void()> done) {
    if (Overlay* overlay = Overlay::instance())
        overlay->dismiss(std::move(done));
    else if (done)
        done();
}
}  // namespace loading
