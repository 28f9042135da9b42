#include "gui/kit/progress.h"

#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "core/app/progressValues.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ProgressView.h"

namespace progress {
namespace {

// The panel of one download. Escape (and a close request from outside) stops the
// download as the close button does.
class ProgressDialog : public ModalPanel {
public:
    ProgressDialog(const QString& title, std::function<void()> onClose)
        : ModalPanel(ModalLayer::Placement::Centre, QColor()) {
        setObjectName(QStringLiteral("progressDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new ProgressView(title, std::move(onClose), this);
        layout->addWidget(view_);
        setFixedSize(view_->size());
    }

    void reject() override { view_->stop(); }

    // Closes the panel now, without stopping anything.
    void closeNow() {
        view_->halt();
        accept();
    }

private:
    ProgressView* view_;
};

// The panels that are open; dismiss() closes them at once.
QList<QPointer<ProgressDialog>>& openDialogs() {
    static QList<QPointer<ProgressDialog>> dialogs;
    return dialogs;
}

}  // namespace

QDialog* show_custom(const QString& title, std::function<void()> onClose) {
    auto* dialog = new ProgressDialog(title, std::move(onClose));
    openDialogs().removeAll(nullptr);
    openDialogs().append(dialog);
    dialog->open();
    return dialog;
}

void dismiss() {
    listener_progress = -1;
    const QList<QPointer<ProgressDialog>> dialogs = std::exchange(openDialogs(), {});
    for (const QPointer<ProgressDialog>& dialog : dialogs)
        if (dialog && !dialog->isHidden()) dialog->closeNow();
    loading::dismiss();
}

}  // namespace progress
