#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QLineEdit;
class QWidget;

// The folder dialog "选择目录": a folder field with "浏览", "取消" and "确认".
namespace saveBrowse {

// The folder field of the dialog that is open (null while none is).
extern QPointer<QLineEdit> _editingController;

// Shows the dialog (a panel of the root window's modal layer) pre-filled with
// `prefill`; `continuation` runs, after the dialog has closed, only when the user
// confirms an existing folder. A folder that does not exist is offered for creation
// ("文件夹不存在,是否创建?") and, once created, taken like an existing one. Refusals
// show in the dialog (object "errorLabel") and as a toast. Returns the dialog.
QDialog* getSaveDir(const QString& prefill, std::function<void(const QString&)> continuation);

// The system folder picker behind "浏览": returns the picked folder, or an empty
// text when cancelled. Replaceable (tests cannot click a system dialog).
using FolderPicker = std::function<QString(QWidget* parent, const QString& start)>;
void setFolderPicker(FolderPicker picker);

}  // namespace saveBrowse
