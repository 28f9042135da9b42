#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class LeanCloudDouble;
class ParseServiceDouble;

// Runs the whole application as a process of its own (tests/app/cloud_client.cpp)
// with a home folder of its own, pointed at the test doubles through the environment.
namespace clientprocess {

struct Run {
    QStringList lines;  // the "result:" lines, without the prefix
    int exitCode = -1;  // -1 when it did not end by itself
    QString log;        // its console log (standard error)
};

// The environment of a client whose home is `home` (made here), with no VIDRAKE_*
// setting of the caller's; add the services' settings to it.
QProcessEnvironment environment(const QString& home);

// Points the client's cloud and parse settings at the doubles.
void pointAt(QProcessEnvironment& env, const LeanCloudDouble& cloud,
             const ParseServiceDouble& parse);

// Starts `program` with the commands and waits for it to end (two minutes at most).
Run run(const QString& program, const QProcessEnvironment& env, const QStringList& commands);

// The run's lines, with "exit=N" added when it did not end with `expectedExit`.
QStringList linesOf(const Run& run, int expectedExit = 0);

// The value of "key=value" among the lines, or "<none>".
QString value(const QStringList& lines, const QString& key);

}  // namespace clientprocess
