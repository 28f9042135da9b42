#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

// The overlay layer of the root window. It holds one item at a time: a toast or a
// loading mask; whichever was shown last is visible, and dismiss() removes it with a
// fade. A toast lets the window underneath take input; a mask blocks it (all but its
// own "取消" button and Esc, when it was shown with a cancel action). Both stay above
// the panels of the modal layer (ModalLayer).
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { None, Toast, Mask };

    // Creates the overlay over `root` (one per root; a second call returns the first).
    static Overlay* install(QWidget* root);
    // The overlay of ui::root(), or null.
    static Overlay* instance();

    void showToast(const QString& text, int milliseconds);
    // A toast with one button beside its text ("撤销"...). The button (object name
    // "toastAction") takes clicks while the rest of the window stays usable; pressing
    // it runs `onAction` and removes the toast.
    void showActionToast(const QString& text, const QString& action, int milliseconds,
                         std::function<void()> onAction);
    // `onCancel`, when given, makes the mask cancellable: see loading::show_mask.
    void showMask(const QString& text, std::function<void()> onCancel = {});
    // Fades out what is shown; `done` runs when it is gone (at once when nothing is).
    void dismiss(std::function<void()> done = {});

    Kind kind() const;
    QString text() const;
    // The box drawn in the centre (for tests and screenshots); null when nothing shows.
    QWidget* box() const;
    // The mask's "取消" button; null unless a cancellable mask shows.
    QAbstractButton* cancelButton() const;
    // What Esc and "取消" do: removes a cancellable mask at once, then runs its
    // cancel action. Returns false (and does nothing) when no cancellable mask shows.
    bool cancelMask();

    ~Overlay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit Overlay(QWidget* root);
    // Replaces whatever shows by `box` (already filled) of the given kind.
    void present(Kind kind, const QString& text, QWidget* box);
    // Removes the item at once (no fade).
    void clear();
    void placeBox();
    void setBlocking(bool on);
    bool blocksInput(QObject* receiver, const QEvent* event) const;
    bool isCancelKey(QObject* receiver, const QEvent* event) const;

    QWidget* root_;
    QPointer<QWidget> box_;
    QPointer<QGraphicsOpacityEffect> effect_;
    Kind kind_ = Kind::None;
    QString text_;
    quint64 generation_ = 0;  // counts shows, so a fade never removes a newer item
    QTimer* toastTimer_;
    QPointer<QVariantAnimation> fade_;
    quint64 fadeGeneration_ = 0;
    QPointer<QWidget> focusBeforeMask_;
    bool blocking_ = false;
    std::function<void()> cancel_;  // the cancel action of the mask that shows
    QPointer<QAbstractButton> cancelButton_;
    bool actionToast_ = false;  // only the box takes clicks (a mask on the overlay)
};

namespace toast {
inline constexpr int kDefaultMs = 2500;
void show(const QString& text, int milliseconds = kDefaultMs);
// A toast with a button that runs `onAction` (see Overlay::showActionToast).
void showAction(const QString& text, const QString& action, std::function<void()> onAction,
                int milliseconds = kDefaultMs);
}  // namespace toast

namespace loading {
// Shows the loading mask with `text` under the spinner until dismiss(); the window
// beneath takes no input meanwhile.
//
// With `onCancel` the user can get out of the wait: the mask carries a small "取消"
// button, and that button or the Esc key removes the mask at once and then calls
// `onCancel` (at most once). The caller stops its work there (e.g. aborts its
// request) and must still expect that work's own completion. Once dismiss() starts,
// or a toast or another mask takes the slot, `onCancel` is dropped uncalled.
// Without `onCancel` the mask cannot be closed by the user.
void show_mask(const QString& text, std::function<void()> onCancel = {});
// Removes the toast or mask that is shown; `done` runs once it has faded out.
void dismiss(std::function<void()> done = {});
}  // namespace loading
