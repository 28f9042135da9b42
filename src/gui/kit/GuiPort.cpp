/*
 * Forwards requests from the core to the GUI helpers: toasts, progress, the loading mask, dialogs,
 * the clipboard and links. The methods keep no state; they pass their arguments on and move
 * callbacks into the helper that takes them over. installForApp() hands UiPort the object that
 * answers these requests, so it has to run before the core asks for anything.
 */
#include "gui/kit/GuiPort.h"

#include "gui/kit/Overlay.h"
#include "gui/kit/alert.h"
#include "gui/kit/clipboard.h"
#include "gui/kit/openUri.h"
#include "gui/kit/progress.h"
#include "gui/kit/saveBrowse.h"

void GuiPort::toast(const QString& text) {
    // The member has the same name, but before :: the compiler looks up namespaces and types, not
    // functions, so this reaches the helper.
    toast::show(text);
}

void GuiPort::showProgress(const QString& title, std::function<void()> onStop) {
    progress::show_custom(title, std::move(onStop));
}

void GuiPort::dismissProgress() {
    progress::dismiss();
}

void GuiPort::askSaveFolder(const QString& prefill, std::function<void(const QString&)> onChosen) {
    saveBrowse::getSaveDir(prefill, std::move(onChosen));
}

void GuiPort::toastWithAction(const QString& text, const QString& action,
                              std::function<void()> onAction, int milliseconds) {
    toast::showAction(text, action, std::move(onAction), milliseconds);
}

void GuiPort::showMask(const QString& text, std::function<void()> onCancel) {
    loading::show_mask(text, std::move(onCancel));
}

void GuiPort::dismissNotice(std::function<void()> done) {
    loading::dismiss(std::move(done));
}

void GuiPort::confirm(const QString& title, const QString& message,
                      std::function<void(bool)> answer) {
    alert::show_ok_canscl(title, message, std::move(answer));
}

void GuiPort::confirmDestructive(const QString& title, const QString& message,
                                 std::function<void(bool)> answer) {
    // Differs from confirm() in one argument: Cancel is passed as the default choice.
    alert::show_ok_canscl(title, message, std::move(answer), alert::Default::Cancel);
}

void GuiPort::askText(const QString& title, const QString& label,
                      std::function<void(const QString&)> onConfirm) {
    alert::show_input(title, label, std::move(onConfirm));
}

void GuiPort::inform(const QString& message, std::function<void()> onClosed) {
    alert::show_Tips(message, std::move(onClosed));
}

void GuiPort::copyText(const QString& text) {
    clipboard::set(text);
}

void GuiPort::openUrl(const QString& url) {
    openUri::openUrl(url);
}

void GuiPort::installForApp() {
    // Static because UiPort is given a bare pointer, which must stay valid after this function
    // returns.
    static GuiPort port;
    UiPort::install(&port);
}
