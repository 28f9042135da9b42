#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QTimer;

// The content of the progress dialog: a 300x300 opaque dark box (kPanelColour) with
// the title, a close button, a circular progress with its percentage and an
// information line.
class ProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 150;
    // Opaque: the look of black at alpha 153 over a light window, without letting
    // anything beneath show through.
    static QColor panelColour() { return QColor(51, 51, 51); }

    ProgressView(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);

    double progress() const;      // as last copied from listener_progress
    QString info() const;         // as last copied from listener_progressInfos
    QString percentText() const;  // e.g. "42%"

    // What the close button does: sets the progress to -1 and calls `onClose`, once,
    // and never after halt().
    void stop();
    // Stops following the shared values (the dialog is closing).
    void halt();

private:
    void start();
    void tick();
    void paintEvent(QPaintEvent* event) override;

    std::function<void()> onClose_;
    bool closePressed_ = false;
    double progress_ = 0;
    QString info_;
    QTimer* timer_;
    QLabel* infoLabel_;
    QWidget* ring_;
    QAbstractButton* closeButton_;
};
