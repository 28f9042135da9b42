/*
 * Follows one running download through two shared values, listener_progress and
 * listener_progressInfos, which are polled by a timer instead of being signalled. Construction
 * ends in start(), which resets the shared values and starts the timer; tick() then copies them
 * into the view and passes them to the ring and the information line. A shared progress of -1 is
 * the end mark: the tick that reads it halts the timer and closes the dialog around the view. The
 * close button takes the same road, since stop() writes -1 and leaves the closing to the next tick
 * that reads it.
 */
#include "gui/kit/ProgressView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/app/progressValues.h"
#include "gui/kit/CloseButton.h"
#include "gui/kit/ui.h"

#include <cmath>

namespace {

const QString kDownloading = QStringLiteral("下载中...");

// NaN stands for a download whose length is unknown: no percentage then.
QString percentOf(double progress) {
    if (std::isnan(progress)) return QString();
    // Rounds to whole percents without limiting the range: 0.42 gives "42%", and 1.2 gives "120%".
    return QString::number(progress * 100, 'f', 0) + QLatin1Char('%');
}

// The 100-unit circle: a faint track, the blue arc of the progress and the
// percentage in its centre.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(100, 100);
        setObjectName(QStringLiteral("progressRing"));
        ui::setTextLook(this, 16);
    }
    void setProgress(double progress) {
        progress_ = progress;
        // The phase moves on just for an unknown length. Twelve steps of 30 degrees make a full
        // turn, about 1.8 seconds at one refresh per 150 ms.
        if (std::isnan(progress)) phase_ = (phase_ + 1) % 12;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);  // stroke 2 stays inside
        p.setPen(QPen(QColor(255, 255, 255, 50), 2));
        p.drawEllipse(ring);
        if (std::isnan(progress_)) {
            // Unknown length: a quarter arc that turns a step on every refresh.
            p.setPen(QPen(ui::accent(), 2, Qt::SolidLine, Qt::FlatCap));
            // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock, so
            // 90 * 16 is the top and a negative span runs clockwise. Phase 3 starts at 0 degrees,
            // a quarter turn after phase 0.
            p.drawArc(ring, (90 - phase_ * 30) * 16, -90 * 16);
            return;
        }
        // The arc shows 0..1; the text below shows the value unchanged.
        const double shown = std::clamp(progress_, 0.0, 1.0);
        // At zero or below no arc is drawn and just the faint track remains.
        if (shown > 0) {
            p.setPen(QPen(ui::accent(), 2, Qt::SolidLine, Qt::FlatCap));
            // From the top, clockwise: 0.25 gives a span of -1440, which is 90 degrees.
            p.drawArc(ring, 90 * 16, -int(shown * 360 * 16));
        }
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, percentOf(progress_));
    }

private:
    double progress_ = 0;
    int phase_ = 0;
};

}  // namespace

ProgressView::ProgressView(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("progressView"));
    setFixedSize(300, 300);
    setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));

    auto* titleLabel = ui::plainLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    ui::setTextLook(titleLabel, 18);
    closeButton_ = new CloseButton(CloseButton::Look::Progress, this);
    // A click goes to stop(), not to the dialog: the view closes later, from tick().
    connect(closeButton_, &QAbstractButton::clicked, this, &ProgressView::stop);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addSpacing(30);
    top->addWidget(titleLabel, 1);
    top->addWidget(closeButton_);

    ring_ = new ProgressRing(this);

    infoLabel_ = ui::plainLabel(QString(), this);
    infoLabel_->setObjectName(QStringLiteral("infoLabel"));
    infoLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    infoLabel_->setWordWrap(true);
    ui::setTextLook(infoLabel_, 16);

    auto* layout = new QVBoxLayout(this);
    // Of the 300 units of height, the margins, the gaps and the ring take 208, so the title row
    // and the information line share the other 92. The side margins leave 276 for the wrapped
    // text.
    layout->setContentsMargins(12, 16, 12, 12);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addSpacing(50);
    layout->addWidget(ring_, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(infoLabel_, 1);

    timer_->setInterval(kPeriodMs);
    connect(timer_, &QTimer::timeout, this, &ProgressView::tick);
    // Comes last because start() writes to the ring and the information line and starts the timer,
    // so all three must exist.
    start();
}

double ProgressView::progress() const {
    return progress_;
}
QString ProgressView::info() const {
    return info_;
}
QString ProgressView::percentText() const {
    return percentOf(progress_);
}

void ProgressView::start() {
    progress_ = 0;
    info_ = kDownloading;
    // Overwrites what the previous download left. A leftover -1 would otherwise close the new
    // dialog on its first tick, so the view has to be created before its download reports
    // anything.
    progress::listener_progress = 0;
    progress::listener_progressInfos = kDownloading;
    // ring_ is declared as a plain QWidget because ProgressRing is local to these sources; the
    // cast holds as long as the constructor puts nothing else there.
    static_cast<ProgressRing*>(ring_)->setProgress(progress_);
    infoLabel_->setText(info_);
    timer_->start();  // restarting cancels the running period
}

void ProgressView::tick() {
    progress_ = progress::listener_progress;
    info_ = progress::listener_progressInfos;
    static_cast<ProgressRing*>(ring_)->setProgress(progress_);
    infoLabel_->setText(info_);
    // NaN compares unequal to -1, so a download of unknown length keeps being followed.
    if (progress_ == -1) {
        // Halting before the dialog closes keeps a further tick from closing it twice and turns a
        // late stop() into a no-op.
        halt();
        // The dialog that holds the view (a panel inside the window, or a window).
        QWidget* holder = this;
        while (holder && !qobject_cast<QDialog*>(holder) && !holder->isWindow())
            holder = holder->parentWidget();
        if (auto* dialog = qobject_cast<QDialog*>(holder))
            dialog->accept();
        else if (holder)
            holder->close();
    }
}

// A closed view stops nothing: its download has ended, and the shared values may
// already belong to the next one.
void ProgressView::halt() {
    timer_->stop();
    // Also blocks stop(), which would otherwise write -1 over the values of the next download.
    closePressed_ = true;
}

void ProgressView::stop() {
    if (closePressed_) return;
    closePressed_ = true;
    // The timer is left running on purpose of the protocol: it is tick() that reads this -1 and
    // closes the holder.
    progress::listener_progress = -1;
    if (onClose_) onClose_();
}

void ProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(panelColour());
    p.drawRoundedRect(rect(), 10, 10);
}
