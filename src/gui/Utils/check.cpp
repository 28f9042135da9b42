#include "gui/Utils/check.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/Utils/ModalLayer.h"
#include "gui/Utils/ui.h"
#include "gui/View/CheckListView.h"
#include "gui/View/TitleCloseView.h"

namespace check {
namespace {

constexpr int kBoxWidth = 500;
constexpr double kBoxHeightShare = 0.7;
constexpr int kBoxRadius = 6;
constexpr int kBoxMargin = 10;

// The white rounded box in the middle of the dialog.
class Box : public QWidget {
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

// A panel covering the whole root window, clear but for the box in its centre (the
// modal layer dims the window beneath); a press beside the box closes the dialog
// without a choice.
class PickOneDialog : public ModalPanel {
public:
    PickOneDialog() : ModalPanel(ModalLayer::Placement::Fill, QColor()) {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("checkDialog"));
        box_ = new Box(this);
        box_->setObjectName(QStringLiteral("checkBox"));
        fit();
    }

    QWidget* box() const { return box_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        fit();
        ModalPanel::resizeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (!box_->geometry().contains(event->position().toPoint())) {
            event->accept();
            reject();
            return;
        }
        ModalPanel::mousePressEvent(event);
    }

private:
    // Sizes the box from the window's height and centres it.
    void fit() {
        const int boxHeight = qRound(SystemUtil::height(ui::root()) * kBoxHeightShare);
        box_->setFixedSize(kBoxWidth, std::min(boxHeight, std::max(height(), 1)));
        box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
    }

    Box* box_ = nullptr;
};

}  // namespace

QDialog* show(std::shared_ptr<QList<BasicClass>> rows,
              std::function<void(const BasicClass&, int)> onChoose) {
    auto* dialog = new PickOneDialog();
    QWidget* box = dialog->box();

    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    layout->setSpacing(0);

    QPointer<QDialog> guard(dialog);
    layout->addWidget(new TitleCloseView(
        QStringLiteral("选择保存的资源组"),
        [guard] {
            if (guard) guard->reject();
        },
        box));

    auto* list = new CheckListView(
        std::move(rows),
        [guard, onChoose](const BasicClass& row, int index) {
            // The dialog goes first; the choice arrives once it is closed.
            if (guard) guard->accept();
            if (onChoose) onChoose(row, index);
        },
        box);
    list->setObjectName(QStringLiteral("checkListView"));
    layout->addSpacing(4);
    layout->addWidget(list, 1);

    dialog->open();
    list->list()->setFocus();
    return dialog;
}

}  // namespace check
