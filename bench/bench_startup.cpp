// Start-up time of the real program: from starting the process to the first paint
// of its window. The program prints "first-paint" once its window has painted and
// then quits (--quit-after-first-paint).
//
//   bench_startup [--runs N] [--small]
//
// The later starts are measured twice: as they are, and with the database held by
// another program (an exclusive lock, as a second instance or a backup tool holds it).
//
// Uses the platform in QT_QPA_PLATFORM (offscreen when unset; run under xvfb-run
// with QT_QPA_PLATFORM=xcb for a real X server). Runs in a private home folder.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Returns the milliseconds to the first paint, or -1 on failure.
double runOnce(const QProcessEnvironment& env) {
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    app.start(QStringLiteral(VIDRAKE_APP_PATH), {QStringLiteral("--quit-after-first-paint")});
    QByteArray out;
    double at = -1;
    while (clock.elapsed() < 20000) {
        if (!app.waitForReadyRead(20000)) break;
        out += app.readAllStandardOutput();
        if (out.contains("first-paint")) {
            at = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--small"))) runs = 1;
    const int at = int(args.indexOf(QStringLiteral("--runs")));
    if (at >= 0 && at + 1 < args.size()) runs = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // The first start of an installation also creates the database.
    const double first = runOnce(env);
    if (first < 0) {
        std::fprintf(stderr, "the program did not report its first paint\n");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = runOnce(env);
        if (t < 0) {
            std::fprintf(stderr, "the program did not report its first paint\n");
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("process start to first paint (%s), first start: %.1f ms\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), first);
    std::printf(
        "process start to first paint, %d later starts: median %.1f ms, max %.1f ms "
        "(goal <= 400 ms)\n",
        runs, times[times.size() / 2], times.back());

    // The same with another program holding the database.
    sqlite3* other = nullptr;
    const QByteArray file = (home.path() + QStringLiteral("/Documents/sqlite.db")).toUtf8();
    if (sqlite3_open_v2(file.constData(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "could not lock %s\n", file.constData());
        sqlite3_close(other);
        return 1;
    }
    std::vector<double> locked;
    for (int i = 0; i < runs; ++i) {
        const double t = runOnce(env);
        if (t < 0) {
            std::fprintf(stderr,
                         "the program did not report its first paint with the database locked\n");
            sqlite3_close(other);
            return 1;
        }
        locked.push_back(t);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    std::sort(locked.begin(), locked.end());
    std::printf(
        "process start to first paint, %d starts with the database locked by another "
        "process: median %.1f ms, max %.1f ms (goal <= 400 ms)\n",
        runs, locked[locked.size() / 2], locked.back());
    return 0;
}
