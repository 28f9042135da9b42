/*
 * Collects what Qt's logging hands to a handler installed for the object's lifetime; the state is
 * file-wide so that the handler, a plain function, can reach it, under one mutex.
 */
#include "support/LogCapture.h"

#include <QMutex>
#include <QtGlobal>

namespace {
QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;
bool active = false;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&mutex);
        if (active) captured << message;
    }
    // Runs after the lock is released, so the mutex is not held inside another handler.
    if (previous) previous(type, context, message);
}
}  // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&mutex);
    captured.clear();
    active = true;
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&mutex);
    active = false;
    qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex);
    return captured;
}

int LogCapture::count(const QString& fragment) const {
    int n = 0;
    // A line holding the fragment twice counts once.
    for (const QString& line : lines())
        if (line.contains(fragment)) ++n;
    return n;
}

void LogCapture::clear() {
    QMutexLocker lock(&mutex);
    captured.clear();
}
