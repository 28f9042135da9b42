#pragma once

#include <QDebug>
#include <QString>

namespace global {

// The log line of a failure ("错误:" and the reason): every part of the core that
// logs a failure it does not report otherwise writes it this way.
inline void logFailure(const QString& error) {
    qWarning().noquote() << QStringLiteral("错误:") + error;
}

}  // namespace global
