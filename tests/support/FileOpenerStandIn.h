#pragma once

#include <QString>
#include <QStringList>

// A stand-in for the desktop's file opener, run by the path-opener plug-in: a script
// that writes one line a call, "<number of arguments>:<first argument>", to a log.
class FileOpenerStandIn {
public:
    // Writes the script and its log into `dir` and points VIDRAKE_PATH_OPENER at the
    // script; false when the script cannot be written.
    [[nodiscard]] bool install(const QString& dir);
    // The calls so far, in order.
    QStringList opened() const;

private:
    QString m_log;
};
