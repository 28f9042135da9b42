/*
 * Declares the GUI side of the UiPort interface, through which core code can talk to the user
 * without including any widget header. Questions return nothing directly: the answer comes through
 * the callback passed in, so a caller must put its follow-up work there.
 */
#pragma once

#include "core/app/UiPort.h"

// The core's requests to the user, answered with the application's own notices and
// dialogs.
class GuiPort final : public UiPort {
public:
    void toast(const QString& text) override;
    void showProgress(const QString& title, std::function<void()> onStop) override;
    void dismissProgress() override;
    void askSaveFolder(const QString& prefill,
                       std::function<void(const QString&)> onChosen) override;
    void toastWithAction(const QString& text, const QString& action, std::function<void()> onAction,
                         int milliseconds) override;
    void showMask(const QString& text, std::function<void()> onCancel) override;
    // Belongs with showMask(): both go to the loading helper, while a progress dialog is closed by
    // dismissProgress().
    void dismissNotice(std::function<void()> done) override;
    void confirm(const QString& title, const QString& message,
                 std::function<void(bool confirmed)> answer) override;
    // Same form as confirm(), but Cancel is the default choice.
    void confirmDestructive(const QString& title, const QString& message,
                            std::function<void(bool)> answer) override;
    void askText(const QString& title, const QString& label,
                 std::function<void(const QString&)> onConfirm) override;
    void inform(const QString& message, std::function<void()> onClosed) override;
    void copyText(const QString& text) override;
    void openUrl(const QString& url) override;

    // Installs one port for the whole process.
    static void installForApp();
};
