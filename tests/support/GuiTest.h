#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include "gui/kit/ui.h"
#include "support/TestEnv.h"

namespace guitest {

// Writes a PNG of the widget into the build tree's screenshots folder and returns
// its path.
QString screenshot(QWidget* widget, const QString& name);

// Types text into the focused widget one key event per character (Qt's keyClicks
// cannot send Chinese characters).
void typeText(QWidget* target, const QString& text);

// The panel on top of the root's modal layer (where dialogs open), else a modal
// dialog window, or null.
QWidget* activeDialog();

}  // namespace guitest

// Test main for widget tests: private home, Qt's offscreen platform, the app's look.
#define VIDRAKE_TEST_GUI_MAIN(TestClass)                           \
    int main(int argc, char** argv) {                              \
        testenv::prepare();                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");                   \
        QApplication app(argc, argv);                              \
        ui::applyLook(app);                                        \
        TestClass tc;                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                 \
        return QTest::qExec(&tc, argc, argv);                      \
    }
