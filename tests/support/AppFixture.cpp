/*
 * Keeps one application window for a test class. start() drops an earlier window, resets the
 * process state and waits until the new one is ready; settle() returns it to the bare home page
 * between tests; stop(), which the destructor also runs, deletes it. The window pointer is null
 * outside that span: home() and settle() allow for this, but openTaskPage() needs a started
 * window.
 */
#include "support/AppFixture.h"

#include <QStackedWidget>
#include <QtTest>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "gui/kit/Overlay.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/GuiTest.h"

namespace guitest {

AppFixture::~AppFixture() {
    stop();
}

bool AppFixture::start(QSize size, const std::function<void()>& beforeWindow) {
    stop();
    global::resetForTests();
    if (beforeWindow) beforeWindow();
    m_app = new MyApp();
    // A default QSize is -1 by -1 and so not valid, which leaves the window at its own size.
    if (size.isValid()) m_app->resize(size);
    m_app->show();
    if (!QTest::qWaitForWindowExposed(m_app)) {
        qWarning("the application window was not exposed");
        return false;
    }
    if (!QTest::qWaitFor(
            [] { return global::db && global::sharedPreferences && global::defaultDocumentDir; })) {
        qWarning("the start did not open the database and the preferences or find the documents");
        return false;
    }
    return true;
}

void AppFixture::stop() {
    delete m_app;
    m_app = nullptr;
}

MyHomePage* AppFixture::home() const {
    return m_app ? m_app->home() : nullptr;
}

bool AppFixture::settle(int overlayTimeoutMs) {
    if (!m_app) return false;
    closeDialogs();
    loading::dismiss();
    if (!waitOverlayGone(overlayTimeoutMs)) return false;
    // Ten pops at most, so a page that refuses to close ends in the warning below and not in an
    // endless loop.
    for (int i = 0; i < 10 && m_app->topPage() != m_app->home(); ++i) m_app->pop();
    if (m_app->topPage() != m_app->home()) {
        qWarning("a page above home does not close");
        return false;
    }
    return true;
}

void AppFixture::setAccount(const QString& name) {
    if (name.isEmpty())
        testenv::storedPreferences().remove(QLatin1String(prefs::kUsername));
    else
        testenv::storedPreferences().setValue(QLatin1String(prefs::kUsername), name);
}

TaskActivity* AppFixture::openTaskPage(TaskActivity* old) {
    delete old;
    auto* page = new TaskActivity(home()->pageArea());
    home()->pageArea()->addWidget(page);
    home()->pageArea()->setCurrentWidget(page);
    QCoreApplication::processEvents();
    return page;
}

}  // namespace guitest
