#include "gui/dialogs/details.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/parse/addressExpiry.h"

#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/ui.h"

namespace details {

namespace {
constexpr double kWidthShare = 0.8;
constexpr double kHeightShare = 0.7;

// The state of the video address, a small line under the video row, lined up with the
// row's value; nothing when the address names no expiry.
void addAddressState(VideoRreslutView* view, const MaterialObject& material) {
    const qint64 now = global::currentTimeMs();
    const QString state = addressExpiry::stateText(material.url, now);
    if (state.isEmpty()) return;
    auto* rows = qobject_cast<QBoxLayout*>(view->layout());
    GetVideoCell* videoRow = view->cell(2);
    if (!rows || !videoRow) return;
    QLabel* label = ui::plainLabel(state, view);
    label->setObjectName(QStringLiteral("addressState"));
    const bool expired = addressExpiry::hasExpired(material.url, now);
    // Lined up with the row's value: the row's margin, label column and spacing.
    label->setStyleSheet(QStringLiteral("font-size: 13px; padding: 0px 16px 10px 109px; color: %1;")
                             .arg(expired ? QStringLiteral("#E53935") : QStringLiteral("#757575")));
    rows->insertWidget(rows->indexOf(videoRow) + 1, label);
}
}  // namespace

QDialog* showDialog(const MaterialObject& material, std::function<void()> completion) {
    auto* dialog = new ModalPanel(ModalLayer::Placement::Centre, Qt::white);
    dialog->setObjectName(QStringLiteral("detailsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(qRound(SystemUtil::width(nullptr) * kWidthShare),
                         qRound(SystemUtil::height(nullptr) * kHeightShare));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* view = new VideoRreslutView(
        material, [dialog] { dialog->reject(); }, dialog);
    layout->addWidget(view);
    addAddressState(view, material);
    QObject::connect(dialog, &QDialog::finished, dialog, [completion = std::move(completion)] {
        if (completion) completion();
    });
    dialog->open();
    return dialog;
}

}  // namespace details
