/*
 * Shows panels inside the main window instead of as separate windows, and keeps input to the
 * topmost one. present() wraps a panel in a backdrop, raises it and turns on an application-wide
 * event filter. Hiding or deleting the panel hides its backdrop and calls panelHidden(), which
 * moves the focus to the panel below or, after the last one, back to the window. The stack isn't
 * stored: backdrops() reads it from the layer's child order. ModalPanel brings dialogs into this
 * path through open(), and BoxPanel adds a centred box that closes on an outside press.
 */
#include "gui/kit/ModalLayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"

namespace {

// A widget with a focus proxy is left out because setting the focus on it would land on the proxy
// instead.
bool takesTab(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy();
}

// The widgets of `panel` that Tab reaches, in the window's focus order.
QList<QWidget*> tabChain(QWidget* panel) {
    QList<QWidget*> chain;
    QWidget* w = panel;
    // The focus chain is a ring over the window; the bound only guards against a
    // broken ring.
    for (int steps = 0; steps < 100000; ++steps) {
        w = w->nextInFocusChain();
        // Back at the panel means the ring has been walked once; the panel itself is not listed.
        if (!w || w == panel) break;
        if (panel->isAncestorOf(w) && takesTab(w)) chain << w;
    }
    return chain;
}

// A widget counts as inside itself. Null on either side gives false, so callers can pass a missing
// focus widget, panel or overlay without a check.
bool inside(const QWidget* w, const QWidget* panel) {
    return w && panel && (w == panel || panel->isAncestorOf(w));
}

Overlay* overlayOf(QWidget* root) {
    return root ? root->findChild<Overlay*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

// The dimmed backdrop of one panel. It covers the layer, eats the presses that miss
// the panel and holds the panel in its centre (or over all of it).
class ModalBackdrop : public QWidget {
public:
    ModalBackdrop(ModalLayer* layer, QWidget* panel, ModalLayer::Placement placement)
        : QWidget(layer), layer_(layer), panel_(panel), placement_(placement) {
        setObjectName(QStringLiteral("modalBackdrop"));
        setFocusPolicy(Qt::NoFocus);
        setGeometry(layer->rect());
        // Plain widget flags turn a dialog into an embedded child. Reparenting also hides the
        // panel, which is why present() shows it again afterwards.
        panel->setParent(this, Qt::Widget);
        panel->installEventFilter(this);
        // A panel deleted without being hidden first still takes its backdrop away.
        gone_ = connect(panel, &QObject::destroyed, layer, [layer, self = QPointer(this)] {
            if (!self) return;
            // If the panel was hidden before it was deleted, the event filter has already told the
            // layer, so it isn't told twice.
            if (!self->isHidden()) {
                // Hidden before the layer is told, because backdrops() skips hidden ones and
                // panelHidden() must see just what remains.
                self->hide();
                layer->panelHidden(self);
            }
            self->deleteLater();
        });
    }

    // The panel is a child and is deleted along with the backdrop. Disconnecting first keeps its
    // destroyed signal from running the handler on a half-destroyed backdrop.
    ~ModalBackdrop() override { disconnect(gone_); }

    QWidget* panel() const { return panel_.data(); }
    // Where the focus was in the panel when another panel opened above it.
    QPointer<QWidget> lastFocus;
    void setPlacement(ModalLayer::Placement placement) { placement_ = placement; }

    // Fill takes the whole backdrop; otherwise the panel is centred at its preferred size. The
    // backdrop's size is applied last, so a large hint shrinks to the window. For example, a hint
    // of 300 × 200 in a backdrop of 280 × 600 becomes 280 wide; if the panel then needs a height
    // of 230 for that width, it gets 280 × 230.
    void place() {
        if (!panel_) return;
        if (placement_ == ModalLayer::Placement::Fill) {
            panel_->setGeometry(rect());
            return;
        }
        QSize size = panel_->sizeHint().expandedTo(panel_->minimumSizeHint());
        size = size.expandedTo(panel_->minimumSize()).boundedTo(panel_->maximumSize());
        size = size.boundedTo(this->size());
        if (panel_->hasHeightForWidth())
            size.setHeight(
                std::min(std::max(size.height(), panel_->heightForWidth(size.width())), height()));
        QRect r(QPoint(0, 0), size);
        r.moveCenter(rect().center());
        panel_->setGeometry(r);
    }

protected:
    bool event(QEvent* event) override {
        // The panel's size hint changed (e.g. a line of text appeared in it).
        if (event->type() == QEvent::LayoutRequest) place();
        return QWidget::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isHidden() is true after an explicit hide, but not when the panel merely disappears
        // along with its window. Hiding or minimising the window therefore doesn't count as
        // closing the panel.
        if (watched == panel_ && event->type() == QEvent::Hide && panel_->isHidden() &&
            isVisible()) {
            hide();
            layer_->panelHidden(this);
        }
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ModalLayer::dimColour());
    }
    // An event left unaccepted would travel on to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    ModalLayer* layer_;
    QPointer<QWidget> panel_;
    ModalLayer::Placement placement_;
    QMetaObject::Connection gone_;
};

ModalLayer::ModalLayer(QWidget* root) : QWidget(root), root_(root) {
    setObjectName(QStringLiteral("modalLayer"));
    setFocusPolicy(Qt::NoFocus);
    setGeometry(root->rect());
    // This filter on the root stays for the layer's lifetime, to follow its size and new children.
    // The application-wide one is on while panels are up.
    root->installEventFilter(this);
    hide();
}

// The root may be half gone here: only the application filter is taken back.
ModalLayer::~ModalLayer() {
    setFiltering(false);
}

ModalLayer* ModalLayer::install(QWidget* root) {
    if (!root) return nullptr;
    if (auto* existing = ui::layerOf<ModalLayer>(root)) return existing;
    return new ModalLayer(root);
}

ModalLayer* ModalLayer::instance() {
    return ui::layerOf<ModalLayer>(ui::root());
}

QList<ModalBackdrop*> ModalLayer::backdrops() const {
    QList<ModalBackdrop*> shown;
    // Children are listed in stacking order, bottom first.
    for (QObject* child : children()) {
        // ModalBackdrop has no Q_OBJECT macro, so qobject_cast can't be used to recognise it.
        auto* backdrop = dynamic_cast<ModalBackdrop*>(child);
        // Tests isHidden() rather than isVisible(), so panels keep their place in the stack while
        // the window itself is hidden.
        if (backdrop && !backdrop->isHidden() && backdrop->panel()) shown << backdrop;
    }
    return shown;
}

QWidget* ModalLayer::topPanel() const {
    const QList<ModalBackdrop*> shown = backdrops();
    return shown.isEmpty() ? nullptr : shown.last()->panel();
}

QList<QWidget*> ModalLayer::panels() const {
    QList<QWidget*> list;
    for (ModalBackdrop* backdrop : backdrops()) list << backdrop->panel();
    return list;
}

void ModalLayer::present(QWidget* panel, Placement placement) {
    if (!panel) return;
    // Read before anything is reparented or shown, since both can move the focus.
    QWidget* focus = QApplication::focusWidget();
    const QList<ModalBackdrop*> below = backdrops();
    // The first panel records the focus to restore when the whole stack has closed, provided it
    // was in this window. A further panel leaves that record alone and notes the focus within the
    // panel it covers, for focusTop() to return to.
    if (below.isEmpty())
        focusBefore_ = focus && focus->window() == root_->window() ? focus : nullptr;
    else if (inside(focus, below.last()->panel()) && below.last()->panel() != panel)
        below.last()->lastFocus = focus;
    // A panel that was hidden but not deleted still has its backdrop, which is used again when the
    // panel is reopened.
    auto* backdrop = dynamic_cast<ModalBackdrop*>(panel->parentWidget());
    if (!backdrop || backdrop->parentWidget() != this)
        backdrop = new ModalBackdrop(this, panel, placement);
    backdrop->setPlacement(placement);
    backdrop->setGeometry(rect());
    backdrop->show();
    // Raising moves the backdrop to the end of the child list, which is what makes its panel the
    // top one.
    backdrop->raise();
    setGeometry(root_->rect());
    show();
    raiseAboveWindow();
    setFiltering(true);
    panel->show();
    backdrop->place();  // after show(): a dialog moves itself when shown
    // Showing the panel may already have put the focus on one of its widgets; that choice is kept.
    if (!inside(QApplication::focusWidget(), panel)) panel->setFocus(Qt::OtherFocusReason);
}

// Expects the backdrop of the closed panel to be hidden already, so that backdrops() lists the
// remaining panels.
void ModalLayer::panelHidden(ModalBackdrop*) {
    if (!backdrops().isEmpty()) {
        focusTop();
        return;
    }
    hide();
    setFiltering(false);
    // The remembered widget may have been deleted or hidden while panels were up; the focus is
    // then left as it is.
    if (focusBefore_ && focusBefore_->isVisible() && !isAncestorOf(focusBefore_))
        focusBefore_->setFocus(Qt::OtherFocusReason);
    focusBefore_.clear();
}

void ModalLayer::raiseAboveWindow() {
    raise();
    // Toasts and the loading mask stay above every panel.
    if (Overlay* overlay = overlayOf(root_)) overlay->raise();
}

void ModalLayer::setFiltering(bool on) {
    // Calls that change nothing are ignored, and so are calls when the application object no
    // longer exists, as can happen during shutdown.
    if (on == filtering_ || !qApp) return;
    filtering_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void ModalLayer::focusTop() {
    const QList<ModalBackdrop*> shown = backdrops();
    if (shown.isEmpty()) return;
    QWidget* top = shown.last()->panel();
    QWidget* focus = QApplication::focusWidget();
    // Focus already in the top panel stays put, and so does focus in the overlay, which lies above
    // the panels.
    if (inside(focus, top) || inside(focus, overlayOf(root_))) return;
    // Tries three targets in turn: the widget noted when another panel opened above, the panel's
    // own last focus widget, and finally the panel itself.
    QWidget* target = shown.last()->lastFocus;
    if (!inside(target, top) || !target->isVisible()) target = top->focusWidget();
    if (!inside(target, top) || !target->isVisible()) target = top;
    target->setFocus(Qt::OtherFocusReason);
}

// Serves two installations: on the root, for resizes and new children, and on the application, for
// input.
bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_) {
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(root_->rect());
                for (QObject* child : children())
                    if (auto* backdrop = dynamic_cast<ModalBackdrop*>(child))
                        backdrop->setGeometry(rect());
                break;
            case QEvent::ChildAdded:
                // Views added to the root later must not cover the panels.
                if (isVisible())
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // ChildAdded arrives while the new child may still be under
                            // construction, so raising is queued. The layer may have been hidden
                            // by the time this runs, hence the second check.
                            if (isVisible()) raiseAboveWindow();
                        },
                        Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    if (filtering_ && filterInput(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

// While a panel is up only the top panel takes input; see the class comment.
bool ModalLayer::filterInput(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // FocusIn is let in besides input events because focus that lands outside the top panel has to
    // be brought back.
    if (type != QEvent::FocusIn && !ui::isInputEvent(type)) return false;
    QObject* o = watched;
    while (o && !o->isWidgetType()) o = o->parent();  // shortcuts and actions
    if (!o) return false;
    auto* widget = static_cast<QWidget*>(o);
    // Other windows (menus, the system folder picker) keep their own input.
    if (widget->window() != root_->window()) return false;
    QWidget* top = topPanel();
    if (!top) return false;
    // The overlay's toast and loading mask follow their own rules.
    if (inside(widget, overlayOf(root_))) return false;

    if (!inside(widget, top)) {
        if (type == QEvent::FocusIn) {
            // The focus has already moved when FocusIn arrives, so the event passes and the
            // correction is queued, rather than changing the focus in the middle of a focus
            // change.
            QMetaObject::invokeMethod(this, &ModalLayer::focusTop, Qt::QueuedConnection);
            return false;
        }
        // The top backdrop handles its own presses (it eats them).
        return widget != top->parentWidget();
    }

    // Mouse and other input inside the top panel passes untouched; from here on it is about keys.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry a flag of their own, which must not make keypad Enter look like a modified
    // key.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int k = key->key();
    const bool tab = k == Qt::Key_Tab || k == Qt::Key_Backtab;
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (type == QEvent::ShortcutOverride) {
        // These keys belong to the panel, not to a shortcut of the window beneath.
        if (tab || enter || k == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    if (tab) {
        const QList<QWidget*> chain = tabChain(top);
        if (!chain.isEmpty()) {
            const bool forward = k == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            const qsizetype at = chain.indexOf(widget);
            qsizetype next;
            // Steps through the chain with wrap-around; going back adds size - 1 to avoid a
            // negative index. With three widgets, forward from 2 gives (2 + 1) % 3 = 0 and back
            // from 0 gives (0 + 2) % 3 = 2. If the current widget isn't in the chain, the move
            // starts at the first or last entry.
            if (at < 0)
                next = forward ? 0 : chain.size() - 1;
            else
                next = (at + (forward ? 1 : chain.size() - 1)) % chain.size();
            chain[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        // Swallowed even when the panel has nothing to tab to, as Qt would otherwise move the
        // focus into the window beneath.
        return true;
    }
    if (enter && mods == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->hasFocus() && button->isEnabled()) {
            button->click();
            // The application filter runs before filters on the button itself, so returning true
            // keeps the same key event from clicking a second time there.
            return true;
        }
    }
    return false;
}

ModalPanel::ModalPanel(ModalLayer::Placement placement, const QColor& background)
    : QDialog(ui::root()), placement_(placement), background_(background) {
    // Inside the window from the start: it is shown only through open().
    if (ModalLayer* layer = ModalLayer::install(ui::root())) setParent(layer, Qt::Widget);
}

void ModalPanel::open() {
    ModalLayer* layer = ModalLayer::install(ui::root());
    if (!layer) {
        // Without a root widget there is no layer to embed in, so the panel opens as an ordinary
        // dialog.
        QDialog::open();
        return;
    }
    // Clears the result of an earlier showing, so a reopened panel doesn't start with the old
    // answer.
    setResult(0);
    layer->present(this, placement_);
}

void ModalPanel::paintEvent(QPaintEvent* event) {
    // An invalid colour means the panel has no background of its own and leaves painting to
    // QDialog.
    if (!background_.isValid()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    // As a separate window the panel is filled to its corners; rounding is for the embedded case,
    // where the backdrop shows around them.
    if (isWindow()) {
        p.fillRect(rect(), background_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

namespace {

// The opaque white box of a BoxPanel.
class WhiteBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }
    // Presses on the box's own padding stay in the box.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    static constexpr int kRadius = 6;
};

}  // namespace

BoxPanel::BoxPanel(double heightShare, int boxWidth)
    : ModalPanel(ModalLayer::Placement::Fill, QColor()),
      box_(new WhiteBox(this)),
      heightShare_(heightShare),
      boxWidth_(boxWidth) {
    // Closing deletes the panel, so it must be created with new, and pointers to it must not be
    // used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    fit();
}

void BoxPanel::resizeEvent(QResizeEvent* event) {
    fit();
    ModalPanel::resizeEvent(event);
}

void BoxPanel::mousePressEvent(QMouseEvent* event) {
    // The panel fills its backdrop, so presses beside the box arrive here rather than at the
    // backdrop. They count as cancelling.
    if (!box_->geometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    ModalPanel::mousePressEvent(event);
}

// Gives the box its wanted size, cut down to the panel, and centres it. With a box width of 400, a
// panel 1000 wide puts it at x = 300, while a panel 360 wide narrows it to 360 at x = 0. The lower
// bound of 1 keeps the size positive while the panel has no extent.
void BoxPanel::fit() {
    const int boxHeight = SystemUtil::boxSize(boxWidth_, heightShare_).height();
    box_->setFixedSize(std::min(boxWidth_, std::max(width(), 1)),
                       std::min(boxHeight, std::max(height(), 1)));
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}
