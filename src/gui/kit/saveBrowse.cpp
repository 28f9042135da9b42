/*
 * Builds the folder dialog and carries the typed or picked path to the caller. Confirming sorts
 * the field's text into three cases: an existing folder is taken, unusable text is refused, and a
 * missing absolute path leads to a question about creating it. Both accepted routes end in one
 * closure that closes the dialog, reports the folder and passes it on. The closures share a guard
 * pointer and a flag, because the answer to that question arrives through a callback and may find
 * the dialog gone.
 */
#include "gui/kit/saveBrowse.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/SaveInputView.h"
#include "gui/kit/alert.h"
#include "gui/kit/ui.h"

namespace saveBrowse {

// Overwritten by each getSaveDir call. The QPointer turns null by itself when the field is
// destroyed, so nothing here resets it.
QPointer<QLineEdit> _editingController;

namespace {

// A function-local static, created at first use. It is looked up on each browse click, so a
// replacement also takes effect in a dialog that is already open.
FolderPicker& picker() {
    static FolderPicker p = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择保存目录"), start);
    };
    return p;
}

// Each of the two style sheets has exactly one %1, so a single arg() serves both: the fill of the
// primary button, or the focus border of the plain one. The accent is read once, when the button
// is made.
QPushButton* dialogButton(const QString& text, bool primary, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(88, 34);
    // The dialog lies inside the main window, so a button that took the focus and lost
    // it again would take the dialog's default away with it ("确认" clicked with a
    // refused folder, then the field clicked): Enter in the field would confirm no
    // more. The default stays fixed; Enter on a focused button presses that button.
    b->setAutoDefault(false);
    // Keyboard focus shows as a stronger border.
    b->setStyleSheet((primary ? QStringLiteral("QPushButton { background: %1; color: white;"
                                               " border: none; border-radius: 4px; }"
                                               "QPushButton:focus { border: 2px solid #0D47A1; }")
                              : QStringLiteral("QPushButton { background: white; color: #37474F;"
                                               " border: 1px solid #CFD8DC; border-radius: 4px; }"
                                               "QPushButton:focus { border: 2px solid %1; }"))
                         .arg(ui::accentName()));
    return b;
}

}  // namespace

void setFolderPicker(FolderPicker p) {
    picker() = std::move(p);
}

QDialog* getSaveDir(const QString& prefill, std::function<void(const QString&)> continuation) {
    auto* dialog = new ModalPanel();
    dialog->setObjectName(QStringLiteral("saveDirDialog"));
    dialog->setWindowTitle(QStringLiteral("选择目录"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);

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

    // The picker only fills the field; the picked path still goes through the checks of the
    // confirm button. An empty result means cancelled and keeps the text already there.
    QObject::connect(content->browseButton(), &QPushButton::clicked, dialog,
                     [dialog, field = content->field()] {
                         const QString picked = picker()(dialog, field->text());
                         if (!picked.isEmpty()) field->setText(picked);
                     });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    // The dialog deletes itself on close, so closures that may run later test this pointer instead
    // of holding a bare one.
    QPointer<QDialog> guard(dialog);
    // Shared rather than captured by value: `finish` is copied into several handlers, and all
    // copies must see the same flag for the folder to be handed on only once.
    auto answered = std::make_shared<bool>(false);
    // Takes the folder: closes the dialog, tells the status bar, hands the folder on.
    auto finish = [guard, continuation, answered](const QString& folder) {
        if (*answered || !guard) return;
        *answered = true;
        // Closing comes before the continuation, so the caller's code runs with this dialog
        // already accepted.
        guard->accept();
        global::zhuangtailan(QStringLiteral("默认下载目录修改为:") + folder);
        if (continuation) continuation(folder);
    };
    // Says why the folder was not taken, in the dialog and above it.
    auto refuse = [view = QPointer<SaveInputView>(content)](const QString& why) {
        if (view) view->showError(why);
        toast::show(why);
    };
    // The dialog is the connection's context, so the handler is disconnected when the dialog is
    // destroyed, and the bare view pointer is not used after that.
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [guard, field = content->field(), view = content, answered, finish, refuse] {
                         if (*answered) return;
                         const QString folder = field->text();
                         const QFileInfo info(folder);
                         if (info.isDir()) {
                             finish(folder);
                             return;
                         }
                         // Reached by an existing file, by empty text and by a relative path that
                         // names no folder, such as "downloads". Without the absolute-path test,
                         // mkpath would create that one under the process's working directory.
                         if (info.exists() || !QDir::isAbsolutePath(folder)) {
                             refuse(QStringLiteral("不是文件夹目录,请重试"));
                             return;
                         }
                         // A folder that does not exist yet: offer to create it.
                         view->showError(QStringLiteral("文件夹不存在"));
                         // The folder text is captured by value, so the folder created is the one
                         // the question was asked about, even if the field has changed since.
                         alert::show_ok_canscl(
                             QStringLiteral("创建文件夹"), QStringLiteral("文件夹不存在,是否创建?"),
                             [guard, folder, finish, refuse](bool create) {
                                 if (!create || !guard) return;
                                 // mkpath also creates missing parents and succeeds when the
                                 // folder already exists, so a folder made by someone else in the
                                 // meantime is accepted too.
                                 if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
                                     refuse(QStringLiteral("创建文件夹失败,请检查路径和权限"));
                                     return;
                                 }
                                 finish(folder);
                             });
                     });
    dialog->open();
    content->field()->setFocus();
    return dialog;
}

}  // namespace saveBrowse
