#pragma once

#include <QSize>
#include <QString>

#include <functional>

class MyApp;
class MyHomePage;
class TaskActivity;

namespace guitest {

// The whole application as a widget test drives it: the process state of a fresh start
// (no database, preferences or account), the root window shown with its home page,
// and the database and preferences open in the test's private home.
//
//   AppFixture fixture;                       // a member of the test class
//   QVERIFY(fixture.start(QSize(1200, 800))); // in initTestCase
//   QVERIFY(fixture.settle());                // in init or cleanup
class AppFixture {
public:
    AppFixture() = default;
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    // Resets the process state (global::resetForTests), then makes the window and shows
    // it at `size` (at its own size when `size` is empty), and waits for the start to
    // open the database and the preferences and find the documents folder. False, with
    // the reason on the log, when the window was not exposed or the start did not end.
    // `beforeWindow` runs between the reset and the making of the window.
    [[nodiscard]] bool start(QSize size = {}, const std::function<void()>& beforeWindow = {});
    // Closes the window (the next start() makes a new one).
    void stop();

    MyApp* app() const { return m_app; }
    MyHomePage* home() const;

    // The home page with nothing over it: pop-up menus, dialogs and panels closed, the
    // loading mask dismissed and the overlay clear within `overlayTimeoutMs`, every page
    // above home popped.
    [[nodiscard]] bool settle(int overlayTimeoutMs = 5000);
    // A new task-groups page over what the database holds now (the page reads once, when
    // made), shown on the home page in place of `old` (deleted; may be null).
    TaskActivity* openTaskPage(TaskActivity* old);

    // The account the application takes as logged in; none when `name` is empty.
    void setAccount(const QString& name);

private:
    MyApp* m_app = nullptr;
};

}  // namespace guitest
