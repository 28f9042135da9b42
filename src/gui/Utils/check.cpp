#include "gui/Utils/check.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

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

// A frameless dialog covering the whole root window with a dimmed backdrop; the box
// sits in its centre and a press on the backdrop closes the dialog without a choice.
class PickOneDialog : public QDialog {
public:
    explicit PickOneDialog(QWidget* root)
        : QDialog(root, Qt::Dialog | Qt::FramelessWindowHint), root_(root) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("checkDialog"));
        box_ = new Box(this);
        box_->setObjectName(QStringLiteral("checkBox"));
        if (root_) root_->installEventFilter(this);
        fit();
    }

    QWidget* box() const { return box_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == root_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            fit();
        return QDialog::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 100));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (!box_->geometry().contains(event->position().toPoint())) {
            event->accept();
            reject();
            return;
        }
        QDialog::mousePressEvent(event);
    }

private:
    // Covers the root window and sizes the box from the window's height.
    void fit() {
        QRect area;
        if (root_) {
            area = QRect(root_->mapToGlobal(QPoint(0, 0)), root_->size());
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            area = screen->availableGeometry();
        }
        setGeometry(area);
        const int boxHeight =
            qRound((root_ ? SystemUtil::height(root_) : area.height()) * kBoxHeightShare);
        box_->setFixedSize(kBoxWidth, boxHeight);
        box_->move((area.width() - kBoxWidth) / 2, (area.height() - boxHeight) / 2);
    }

    QPointer<QWidget> root_;
    Box* box_ = nullptr;
};

}  // namespace

QDialog* show(std::shared_ptr<QList<BasicClass>> rows,
              std::function<void(const BasicClass&, int)> onChoose) {
    auto* dialog = new PickOneDialog(ui::root());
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
