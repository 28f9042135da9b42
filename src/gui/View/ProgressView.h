#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QTimer;

// The content of the progress dialog: a 300x300 dark box with the title, a close
// button, a circular progress with its percentage and an information line.
class ProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 150;

    ProgressView(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);

    double progress() const;  // as last copied from listener_progress
    QString info() const;     // as last copied from listener_progressInfos
    QString percentText() const;  // e.g. "42%"

private:
    void start();
    void tick();
    void pressClose();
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
