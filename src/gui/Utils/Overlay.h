#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

// The overlay layer of the root window. It holds one item at a time: a toast or a
// loading mask; whichever was shown last is visible, and dismiss() removes it with a
// fade. A toast lets the window underneath take input; a mask blocks it. Both stay
// above the panels of the modal layer (ModalLayer).
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { None, Toast, Mask };

    // Creates the overlay over `root` (one per root; a second call returns the first).
    static Overlay* install(QWidget* root);
    // The overlay of ui::root(), or null.
    static Overlay* instance();

    void showToast(const QString& text, int milliseconds);
    void showMask(const QString& text);
    // Fades out what is shown; `done` runs when it is gone (at once when nothing is).
    void dismiss(std::function<void()> done = {});

    Kind kind() const;
    QString text() const;
    // The box drawn in the centre (for tests and screenshots); null when nothing shows.
    QWidget* box() const;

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
};

namespace toast {
inline constexpr int kDefaultMs = 2500;
void show(const QString& text, int milliseconds = kDefaultMs);
}  // namespace toast

namespace loading {
void show_mask(const QString& text);
// Removes the toast or mask that is shown; `done` runs once it has faded out.
void dismiss(std::function<void()> done = {});
}  // namespace loading
