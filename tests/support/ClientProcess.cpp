/*
 * Runs a program as a child process and reduces its output to lines a test can compare.
 * environment() builds the settings, pointAt() adds the addresses and keys of the doubles, run()
 * starts the program and collects its result, and linesOf() and value() read that result.
 */
#include "support/ClientProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "support/LeanCloudDouble.h"
#include "support/ParseServiceDouble.h"

namespace clientprocess {

QProcessEnvironment environment(const QString& home) {
    QDir().mkpath(home + "/runtime");
    // The folder is for its owner alone, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(home + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries during the loop is fine.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("VIDRAKE_"))) env.remove(key);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void pointAt(QProcessEnvironment& env, const LeanCloudDouble& cloud,
             const ParseServiceDouble& parse) {
    env.insert("VIDRAKE_CLOUD_BASE_URL", cloud.baseUrl());
    env.insert("VIDRAKE_CLOUD_APP_ID", LeanCloudDouble::kAppId);
    env.insert("VIDRAKE_CLOUD_APP_KEY", LeanCloudDouble::kAppKey);
    env.insert("VIDRAKE_PARSE_BASE_URL", parse.baseUrl());
    env.insert("VIDRAKE_PARSE_KEY", ParseServiceDouble::kKey);
    env.insert("VIDRAKE_PARSE_TOKEN", ParseServiceDouble::kToken);
}

QStringList linesOf(const Run& run, int expectedExit) {
    QStringList lines = run.lines;
    if (run.exitCode != expectedExit) lines << QStringLiteral("exit=%1").arg(run.exitCode);
    return lines;
}

Run run(const QString& program, const QProcessEnvironment& env, const QStringList& commands) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, commands);
    Run result;
    // The doubles answer on their own threads; this thread only waits.
    if (!process.waitForFinished(120000)) {
        // After a timeout the exit code stays at -1, as it does after a crash; the output written
        // until then is still read below.
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    result.log = QString::fromUtf8(process.readAllStandardError());
    // The prefix is 8 characters long, so "result: count=3" is kept as "count=3"; other output
    // lines are dropped.
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("result: "))) result.lines << line.mid(8);
    return result;
}

QString value(const QStringList& lines, const QString& key) {
    // The equals sign is part of the match, so key "a" does not find "ab=1". The first matching
    // line wins.
    for (const QString& line : lines)
        if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
    return QStringLiteral("<none>");
}

}  // namespace clientprocess
