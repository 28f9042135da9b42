/*
 * Builds the window-modal dialog in which the user types or browses to a folder. The browse button
 * fills the text field through a replaceable picker; the confirm button checks the field, closes
 * the dialog and passes the folder to the caller's continuation. getSaveDir returns as soon as the
 * dialog is open, so the answer arrives only through that continuation, and cancelling does not
 * call it.
 */
#include "gui/Utils/saveBrowse.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Global.h"
#include "gui/Utils/Overlay.h"
#include "gui/Utils/ui.h"
#include "gui/View/SaveInputView.h"

namespace saveBrowse {

// Follows the field of the dialog opened last and turns null by itself when that field is
// destroyed.
QPointer<QLineEdit> _editingController;

namespace {

// The static is created on first use, so setFolderPicker can replace the picker before a dialog
// exists.
FolderPicker& picker() {
    static FolderPicker p = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择保存目录"), start);
    };
    return p;
}

QPushButton* dialogButton(const QString& text, bool primary, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(88, 34);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { background: #2196F3; color: white;"
                                              " border: none; border-radius: 4px; }")
                             : QStringLiteral("QPushButton { background: white; color: #37474F;"
                                              " border: 1px solid #CFD8DC; border-radius: 4px; }"));
    return b;
}

}  // namespace

void setFolderPicker(FolderPicker p) { picker() = std::move(p); }

QDialog* getSaveDir(const QString& prefill, std::function<void(const QString&)> continuation) {
    auto* dialog = new QDialog(ui::root());
    dialog->setObjectName(QStringLiteral("saveDirDialog"));
    dialog->setWindowTitle(QStringLiteral("选择目录"));
    // The dialog deletes itself once it has closed, so the returned pointer is good only until
    // then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("选择目录"), dialog);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #212121;"));
    layout->addWidget(title);
    auto* content = new SaveInputView(prefill, dialog);
    layout->addWidget(content);
    _editingController = content->field();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = dialogButton(QStringLiteral("取消"), false, dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = dialogButton(QStringLiteral("确认"), true, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    QObject::connect(content->browseButton(), &QPushButton::clicked, dialog,
                     [dialog, field = content->field()] {
                         // The picker starts from the field's current text. An empty result, which
                         // QFileDialog gives on cancel, leaves that text alone.
                         const QString picked = picker()(dialog, field->text());
                         if (!picked.isEmpty()) field->setText(picked);
                     });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Stops a second click that arrives between closing and deletion from running the continuation
    // twice.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog, field = content->field(), continuation, answered] {
                         if (*answered) return;
                         const QString folder = field->text();
                         // isDir() is false for a missing path as well as for a plain file; both
                         // leave the dialog open for another try.
                         if (!QFileInfo(folder).isDir()) {
                             toast::show(QStringLiteral("不是文件夹目录,请重试"));
                             return;
                         }
                         *answered = true;
                         // The dialog is hidden before the continuation runs, and folder is
                         // already a copy, so the continuation does not depend on the field.
                         dialog->accept();
                         global::zhuangtailan(QStringLiteral("默认下载目录修改为:") + folder);
                         if (continuation) continuation(folder);
                     });
    dialog->open();
    content->field()->setFocus();
    return dialog;
}

}  // namespace saveBrowse
