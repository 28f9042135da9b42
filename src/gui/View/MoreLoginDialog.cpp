#include "gui/View/MoreLoginDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/Utils/ui.h"
#include "gui/View/CheckListView.h"
#include "gui/View/TitleCloseView.h"

namespace {

constexpr int kBoxWidth = 500;
constexpr double kBoxHeightShare = 0.6;
constexpr int kBoxRadius = 6;
constexpr int kBoxMargin = 10;

// The opaque white box in the middle of the dialog.
class WhiteBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
    }
    // Presses on the box's own padding stay in the box.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

// The panel covers the whole window, clear but for the box (the modal layer dims
// what lies beneath), so that a press beside the box can close it.
MoreLoginDialog::MoreLoginDialog(const QList<BasicClass>& entries,
                                 std::function<void(const BasicClass&)> onChoose)
    : ModalPanel(ModalLayer::Placement::Fill, QColor()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("moreLoginDialog"));
    box_ = new WhiteBox(this);
    box_->setObjectName(QStringLiteral("moreLoginBox"));

    auto* layout = new QVBoxLayout(box_);
    layout->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    layout->setSpacing(0);
    QPointer<MoreLoginDialog> self(this);
    layout->addWidget(new TitleCloseView(
        QStringLiteral("退出客户端"),
        [self] {
            if (self) self->reject();
        },
        box_));

    auto rows = std::make_shared<QList<BasicClass>>(entries);
    list_ = new CheckListView(
        rows,
        [self, onChoose = std::move(onChoose)](const BasicClass& entry, int) {
            // At most one choice: the dialog closes before the entry is handed over.
            if (!self || self->isHidden()) return;
            self->accept();
            if (onChoose) onChoose(entry);
        },
        box_, QStringLiteral("退出"));
    list_->setObjectName(QStringLiteral("clientList"));
    layout->addSpacing(4);
    layout->addWidget(list_, 1);

    auto* note =
        new QLabel(QStringLiteral("最多支持4个客户端同时登录,已超出,请退出一个客户端"), box_);
    note->setObjectName(QStringLiteral("limitNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("QLabel { color: #757575; font-size: 13px; }"));
    layout->addSpacing(8);
    layout->addWidget(note);
    fit();
}

MoreLoginDialog* MoreLoginDialog::show(const QList<BasicClass>& entries,
                                       std::function<void(const BasicClass&)> onChoose) {
    auto* dialog = new MoreLoginDialog(entries, std::move(onChoose));
    dialog->open();
    dialog->list_->list()->setFocus();
    return dialog;
}

void MoreLoginDialog::resizeEvent(QResizeEvent* event) {
    fit();
    ModalPanel::resizeEvent(event);
}

void MoreLoginDialog::mousePressEvent(QMouseEvent* event) {
    if (!box_->geometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    ModalPanel::mousePressEvent(event);
}

// The box takes 60 % of the window's height, centred.
void MoreLoginDialog::fit() {
    const int boxHeight = qRound(SystemUtil::height(ui::root()) * kBoxHeightShare);
    box_->setFixedSize(std::min(kBoxWidth, std::max(width(), 1)),
                       std::min(boxHeight, std::max(height(), 1)));
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}
