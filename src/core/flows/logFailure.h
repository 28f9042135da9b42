#pragma once

#include <QDebug>
#include <QString>

namespace flows {

// The log line of a failure the page logic met ("错误:" and the reason).
inline void logFailure(const QString& error) {
    qWarning().noquote() << QStringLiteral("错误:") + error;
}

}  // namespace flows
