#include "support/GuiTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>

#include "gui/kit/ModalLayer.h"

namespace guitest {

QString screenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(VIDRAKE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

void typeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

QWidget* activeDialog() {
    if (ModalLayer* layer = ModalLayer::instance())
        if (QWidget* top = layer->topPanel()) return top;
    return QApplication::activeModalWidget();
}

}  // namespace guitest
