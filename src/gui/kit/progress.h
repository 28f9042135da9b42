#pragma once

#include <QString>

#include <functional>

class QDialog;

// The download progress dialog. It follows the shared values
// progress::listener_progress and progress::listener_progressInfos (core/app/progressValues.h)
// every 150 ms and closes itself when the progress is exactly -1.
namespace progress {

// Opens the dialog, a panel of the root window's modal layer, with the title and
// "下载中..."; the close button (and Escape) sets the progress to -1 and calls
// `onClose` once. A dialog's close button calls only its own `onClose`.
QDialog* show_custom(const QString& title, std::function<void()> onClose);

// Sets the progress to -1, closes the progress dialogs that are open at once (without
// calling their `onClose`) and removes any toast or loading mask.
void dismiss();

}  // namespace progress
