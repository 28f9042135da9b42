#pragma once

#include <QString>

#include <functional>

// What the core asks of the user interface. The GUI installs its implementation at
// start-up; tests install a recorder. Without one, requests are only logged.
class UiPort {
public:
    virtual ~UiPort() = default;

    virtual void toast(const QString& text) = 0;
    // Opens the download progress dialog; `onStop` runs when the user stops it.
    virtual void showProgress(const QString& title, std::function<void()> onStop) = 0;
    // Closes the progress dialog (and any toast or mask that shows).
    virtual void dismissProgress() = 0;
    // Asks the user for a save folder, pre-filled with `prefill`; `onChosen` runs only
    // when the user confirms an existing folder.
    virtual void askSaveFolder(const QString& prefill,
                               std::function<void(const QString&)> onChosen) = 0;

    static UiPort* current();
    static void install(UiPort* port);  // not owned
};
