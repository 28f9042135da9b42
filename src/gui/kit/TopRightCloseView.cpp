/*
 * Puts a close button at the right end of a row and forwards its click to the function given at
 * construction, if there is one.
 */
#include "gui/kit/TopRightCloseView.h"

#include <QHBoxLayout>

#include "gui/kit/CloseButton.h"

namespace {
constexpr int kLeftSpace = 20;
}  // namespace

TopRightCloseView::TopRightCloseView(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* spacer = new QWidget(this);
    spacer->setFixedSize(kLeftSpace, kLeftSpace);
    layout->addWidget(spacer);
    // Takes all the spare width, which keeps the button at the right edge.
    layout->addStretch(1);

    close_ = new CloseButton(CloseButton::Look::Card, this);
    layout->addWidget(close_);

    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
}

QAbstractButton* TopRightCloseView::closeButton() const {
    return close_;
}
