#include "gui/Utils/progress.h"

#include <QDialog>
#include <QVBoxLayout>

#include <utility>

#include "core/progressValues.h"
#include "gui/Utils/Overlay.h"
#include "gui/Utils/ui.h"
#include "gui/View/ProgressView.h"

namespace progress {
namespace {

// Ends only through its view (close button or the value -1): Escape and a close
// request from outside are refused.
class ProgressDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override {}
};

}  // namespace

QDialog* show_custom(const QString& title, std::function<void()> onClose) {
    auto* dialog = new ProgressDialog(ui::root(), Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("progressDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProgressView(title, std::move(onClose), dialog));
    dialog->setFixedSize(dialog->sizeHint());
    dialog->open();
    return dialog;
}

void dismiss() {
    listener_progress = -1;
    loading::dismiss();
}

}  // namespace progress
