#pragma once

#include <QSettings>
#include <QString>

// Every test process runs in a home of its own: HOME, the XDG folders and a private
// runtime folder point into a temporary directory that is removed at exit, so no
// test reads or writes a real user's preferences, documents or data.
namespace testenv {

// Creates the private home and points the environment at it. Call before the
// QCoreApplication is made.
void prepare();

QString home();
QString documentsDir();

// The application's preferences store (in the private home), opened on its own. The
// process shares one copy of a store among all who open it, so what a test prepares
// or reads here is what the running application reads and wrote: its key names are
// those of users' files.
QSettings& storedPreferences();

}  // namespace testenv

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, with the private home set up first.
#define VIDRAKE_TEST_MAIN_IMPL(AppClass, TestClass) \
    int main(int argc, char** argv) {               \
        testenv::prepare();                         \
        AppClass app(argc, argv);                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);    \
        TestClass tc;                               \
        QTEST_SET_MAIN_SOURCE_PATH                  \
        return QTest::qExec(&tc, argc, argv);       \
    }
#define VIDRAKE_TEST_GUILESS_MAIN(TestClass) VIDRAKE_TEST_MAIN_IMPL(QCoreApplication, TestClass)
// Like QTEST_APPLESS_MAIN, with the private home set up first.
#define VIDRAKE_TEST_APPLESS_MAIN(TestClass)  \
    int main(int argc, char** argv) {         \
        testenv::prepare();                   \
        TestClass tc;                         \
        QTEST_SET_MAIN_SOURCE_PATH            \
        return QTest::qExec(&tc, argc, argv); \
    }
