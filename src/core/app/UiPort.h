#pragma once

#include <QString>

#include <functional>

// What the core asks of the user interface. The GUI installs its implementation at
// start-up; tests install a recorder. Without one, requests are only logged and the
// questions stay unanswered.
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

    // A notice for `milliseconds` with one button `action` beside its text; pressing
    // it runs `onAction` and removes the notice.
    virtual void toastWithAction(const QString& text, const QString& action,
                                 std::function<void()> onAction, int milliseconds);
    // The loading mask with `text`; the window beneath takes no input meanwhile. With
    // `onCancel` the user can end the wait ("取消" or Esc): the mask goes at once and
    // `onCancel` runs (at most once; never once the mask was dismissed or replaced).
    virtual void showMask(const QString& text, std::function<void()> onCancel = {});
    // Removes the toast or mask that shows; `done` runs once it has gone.
    virtual void dismissNotice(std::function<void()> done = {});
    // Asks a yes/no question; `answer` runs with the choice.
    virtual void confirm(const QString& title, const QString& message,
                         std::function<void(bool confirmed)> answer);
    // The same for a step that deletes what cannot be brought back: "取消" is the
    // answer Enter gives. By default asked as confirm() asks.
    virtual void confirmDestructive(const QString& title, const QString& message,
                                    std::function<void(bool confirmed)> answer);
    // Asks for a non-empty text; `onConfirm` runs only when the user confirms one.
    virtual void askText(const QString& title, const QString& label,
                         std::function<void(const QString&)> onConfirm);
    // A notice the user closes; `onClosed` runs then.
    virtual void inform(const QString& message, std::function<void()> onClosed = {});
    // Puts `text` on the clipboard (and says so).
    virtual void copyText(const QString& text);
    // Opens a web address in the system's browser (or, failing that, copies it).
    virtual void openUrl(const QString& url);

    static UiPort* current();
    static void install(UiPort* port);  // not owned
};
