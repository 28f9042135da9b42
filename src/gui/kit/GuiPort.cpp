#include "gui/kit/GuiPort.h"

#include "gui/kit/Overlay.h"
#include "gui/kit/progress.h"
#include "gui/kit/saveBrowse.h"

void GuiPort::toast(const QString& text) { toast::show(text); }

void GuiPort::showProgress(const QString& title, std::function<void()> onStop) {
    progress::show_custom(title, std::move(onStop));
}

void GuiPort::dismissProgress() { progress::dismiss(); }

void GuiPort::askSaveFolder(const QString& prefill, std::function<void(const QString&)> onChosen) {
    saveBrowse::getSaveDir(prefill, std::move(onChosen));
}

void GuiPort::installForApp() {
    static GuiPort port;
    UiPort::install(&port);
}
