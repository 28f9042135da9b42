/*
 * Writes a shell script that logs its calls, and reads that log back. install() has to come first,
 * because it sets the log path that opened() reads.
 */
#include "support/FileOpenerStandIn.h"

#include <QDir>
#include <QFile>

bool FileOpenerStandIn::install(const QString& dir) {
    m_log = QDir(dir).filePath(QStringLiteral("opened.txt"));
    const QString opener = QDir(dir).filePath(QStringLiteral("opener.sh"));
    QFile script(opener);
    if (!script.open(QIODevice::WriteOnly)) return false;
    const QByteArray text =
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '%1'\n").arg(m_log).toUtf8();
    if (script.write(text) != text.size()) return false;
    // Closing flushes the text, so the script is complete before it is made executable.
    script.close();
    if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    qputenv("VIDRAKE_PATH_OPENER", QFile::encodeName(opener));
    return true;
}

QStringList FileOpenerStandIn::opened() const {
    QFile f(m_log);
    // The first call creates the log, so a missing file means no calls yet.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
