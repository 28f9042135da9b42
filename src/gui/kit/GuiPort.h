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

    // Installs one port for the whole process.
    static void installForApp();
};
