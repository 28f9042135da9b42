#include "gui/kit/TopRightCloseView.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "gui/kit/icons.h"

namespace {
constexpr int kCloseIcon = 20;
constexpr int kButtonBox = 40;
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
    layout->addStretch(1);

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setFixedSize(kButtonBox, kButtonBox);
    close_->setIcon(icons::close(QColor(0x61, 0x61, 0x61), kCloseIcon));
    close_->setIconSize(QSize(kCloseIcon, kCloseIcon));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 20px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 18); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    layout->addWidget(close_);

    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
}

QAbstractButton* TopRightCloseView::closeButton() const {
    return close_;
}
