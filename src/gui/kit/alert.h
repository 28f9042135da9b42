#pragma once

#include <QString>

#include <functional>

class QDialog;

// Modal dialogs over the root window. Each returns the open dialog at once (for
// tests); the answer arrives through the callback. Child object names:
// "titleLabel", "messageLabel", "inputField", "cancelButton", "confirmButton".
namespace alert {

// Asks for a text: "确认" with an empty field shows the toast "不能空!" and keeps the
// dialog; otherwise it closes and hands over the text as entered.
QDialog* show_input(const QString& title, const QString& label,
                    std::function<void(const QString&)> onConfirm);

// Which button Enter presses (and holds the focus when the dialog opens).
enum class Default { Confirm, Cancel };

// "确认": closes, then calls back with true. "取消": calls back with false, then closes.
QDialog* show_ok_canscl(const QString& title, const QString& message,
                        std::function<void(bool)> callback, Default focus = Default::Confirm);

// A notice titled "提示" with one button "确认", which closes and then calls back.
QDialog* show_Tips(const QString& message, std::function<void()> callback);

}  // namespace alert
