#include "gui/dialogs/details.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/app/Global.h"
#include "core/download/fileState.h"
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

// The row "文件:" under the video row (and its address state), laid out as the rows
// above it: the state of the video file, filled once fileState::Watcher answers, and
// again whenever its answer changes or the view's material gets another path (a
// download from the dialog).
void addFileState(VideoRreslutView* view) {
    auto* rows = qobject_cast<QBoxLayout*>(view->layout());
    GetVideoCell* videoRow = view->cell(2);
    if (!rows || !videoRow) return;
    auto* row = new QWidget(view);
    row->setObjectName(QStringLiteral("fileStateRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 12);
    layout->setSpacing(12);
    QLabel* label = ui::plainLabel(QStringLiteral("文件:"), row);
    label->setFixedWidth(84);
    label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #263238;"));
    layout->addWidget(label);
    QLabel* value = ui::plainLabel(QString(), row);
    value->setObjectName(QStringLiteral("fileState"));
    layout->addWidget(value, 1);
    int after = rows->indexOf(videoRow) + 1;
    if (QWidget* address = view->findChild<QLabel*>(QStringLiteral("addressState")))
        after = std::max(after, rows->indexOf(address) + 1);
    rows->insertWidget(after, row);

    auto shownPath = std::make_shared<std::optional<QString>>();
    const auto show = [view, value, shownPath] {
        const QString path = view->material().path;
        *shownPath = path;
        const fileState::State state = fileState::Watcher::instance().state(path);
        value->setText(fileState::detailsText(state));
        value->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;")
                                 .arg(state.kind == fileState::Kind::Missing
                                          ? QStringLiteral("#E53935")
                                          : QStringLiteral("#455A64")));
    };
    QObject::connect(&fileState::Watcher::instance(), &fileState::Watcher::stateChanged, value,
                     [view, shownPath, show](const QString& path) {
                         const QString current = view->material().path;
                         if (path == current || *shownPath != current) show();
                     });
    show();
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
    addFileState(view);
    QObject::connect(dialog, &QDialog::finished, dialog, [completion = std::move(completion)] {
        if (completion) completion();
    });
    dialog->open();
    return dialog;
}

}  // namespace details
