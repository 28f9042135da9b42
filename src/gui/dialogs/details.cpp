#include "gui/dialogs/details.h"

#include <QVBoxLayout>

#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/ui.h"

namespace details {

namespace {
constexpr double kWidthShare = 0.8;
constexpr double kHeightShare = 0.7;
}  // namespace

QDialog* showDialog(const MaterialObject& material, std::function<void()> completion) {
    auto* dialog = new ModalPanel(ModalLayer::Placement::Centre, Qt::white);
    dialog->setObjectName(QStringLiteral("detailsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(qRound(SystemUtil::width(nullptr) * kWidthShare),
                         qRound(SystemUtil::height(nullptr) * kHeightShare));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new VideoRreslutView(
        material, [dialog] { dialog->reject(); }, dialog));
    QObject::connect(dialog, &QDialog::finished, dialog, [completion = std::move(completion)] {
        if (completion) completion();
    });
    dialog->open();
    return dialog;
}

}  // namespace details
