#include "gui/MyApp.h"

#include <QTimer>

#include "core/Global.h"

MyApp::MyApp(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Vidrake解析"));
    resize(1100, 760);
    // The data start-up runs once the root exists; the window does not wait for it.
    global::initdata();
}
