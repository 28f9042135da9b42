/*
 * Builds a title bar from an empty square, a stretching title and a close button, and paints its
 * own background. A click runs the function given at construction; rejecting() supplies one that
 * rejects a dialog.
 */
#include "gui/kit/TitleCloseView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "gui/kit/CloseButton.h"

namespace {
// Used for the bar's height and for both sides of the left square.
constexpr int kBarHeight = 40;
}  // namespace

TitleCloseView::TitleCloseView(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
    setFixedHeight(kBarHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The empty square on the left balances the close button so the title sits centred.
    auto* spacer = new QWidget(this);
    spacer->setFixedSize(kBarHeight, kBarHeight);
    layout->addWidget(spacer);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(
        QStringLiteral("QLabel { color: #212121; font-size: 18px; background: transparent; }"));
    layout->addWidget(title_, 1);

    close_ = new CloseButton(CloseButton::Look::TitleBar, this);
    layout->addWidget(close_);

    connect(close_, &QAbstractButton::clicked, this, [this] {
        // An empty function is allowed and makes the click do nothing.
        if (onClose_) onClose_();
    });
}

TitleCloseView* TitleCloseView::rejecting(QDialog* dialog, const QString& title, QWidget* parent) {
    // The bar does not own the dialog and may outlive it; QPointer turns null when the dialog is
    // destroyed, and the click is then ignored.
    QPointer<QDialog> guard(dialog);
    return new TitleCloseView(
        title,
        [guard] {
            if (guard) guard->reject();
        },
        parent);
}

QAbstractButton* TitleCloseView::closeButton() const {
    return close_;
}

QString TitleCloseView::title() const {
    return title_->text();
}

void TitleCloseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF5, 0xF5, 0xF5));
    // The dividing line is the bar's own last pixel row, y = 39 at a height of 40, so it adds no
    // height.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xDD, 0xDD, 0xDD));
}
