// Start-up time of the real program: from starting the process to the first paint
// of its window. The program prints "first-paint" once its window has painted and
// then quits (--quit-after-first-paint).
//
//   bench_startup [--materials N] [--runs N] [--small]
//     defaults: no materials, 15 runs; --small: 1 run
//
// With --materials N the database holds one group of N materials, seeded by a process
// of its own (this program with --seed-into) before any start is measured. Every start
// is a fresh process. The later starts are measured twice: as they are, and with the
// database held by another program (an exclusive lock, as a second instance or a
// backup tool holds it). Prints the median, fastest and slowest of each, and every
// start in order.
//
// Each later start is followed by a start of startup_reference, a bare Qt window of
// the program's size with a line of Chinese text (the least a window does before it
// paints here). Started in turn with the program, it shows how fast the machine is
// at the time, and the difference is what the program itself costs.
//
// Uses the platform in QT_QPA_PLATFORM (offscreen when unset; run under xvfb-run
// with QT_QPA_PLATFORM=xcb for a real X server), and stays connected to it while it
// runs, as a desktop session does. Runs in a private home folder.
// Goal: first paint <= 150 ms under Xvfb with 100 000 materials.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "benchSupport.h"
#include "core/app/Global.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"

namespace {

// Returns the milliseconds to the first paint, or -1 on failure.
double runOnce(const QProcessEnvironment& env, bool reference = false) {
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    if (reference)
        app.start(QStringLiteral(VIDRAKE_REFERENCE_PATH), {});
    else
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

using namespace bench;

// The seeding process: the program's database in `home`, with one group holding
// `count` materials.
int seed(const QString& home, int count) {
    const auto make = [](int i) {
        return seededMaterial(i, QStringLiteral("http://127.0.0.1:9/cover.jpeg"));
    };
    Database* db = seedGroup(home + QStringLiteral("/Documents"), count, make, false);
    return db && queryTaskObject(*db) ? 0 : 1;
}

void report(const char* what, int runs, const std::vector<double>& times) {
    const Figures f = figures(times);
    std::printf(
        "process start to first paint, %s (%d starts): median %.1f ms, fastest %.1f ms, "
        "slowest %.1f ms\n  each start in order (ms):",
        what, runs, f.median, f.fastest, f.slowest);
    for (const double t : times) std::printf(" %.1f", t);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark holds a connection to the display for its whole run, as a desktop
    // session does: an X server with no client left resets itself (Xvfb does), and the
    // next start would wait for that. The seeding process needs no display.
    const bool seedingOnly = std::any_of(
        argv, argv + argc, [](const char* a) { return std::strcmp(a, "--seed-into") == 0; });
    if (!seedingOnly && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        seedingOnly ? std::make_unique<QCoreApplication>(argc, argv)
                    : std::make_unique<QGuiApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs =
        std::max(1, option(args, "--runs", args.contains(QStringLiteral("--small")) ? 1 : 15, 0));
    const int materials = option(args, "--materials", 0, 0);
    if (const int at = int(args.indexOf(QStringLiteral("--seed-into"))); at >= 0) {
        if (at + 1 >= args.size()) return 1;
        return seed(args.at(at + 1), materials);
    }

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    if (materials > 0) {
        QProcess seeding;
        seeding.setProcessEnvironment(env);
        seeding.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        seeding.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--seed-into"), home.path(), QStringLiteral("--materials"),
                       QString::number(materials)});
        if (!seeding.waitForFinished(-1) || seeding.exitStatus() != QProcess::NormalExit ||
            seeding.exitCode() != 0) {
            std::fputs("seeding failed\n", stderr);
            return 1;
        }
        std::printf("seeded %d materials in one group in %.0f ms (a process of its own)\n",
                    materials, double(clock.elapsed()));
    }

    // The first start of an installation also creates the database (with --materials
    // the seeding made it).
    const double first = runOnce(env);
    if (first < 0) {
        std::fprintf(stderr, "the program did not report its first paint\n");
        return 1;
    }
    std::vector<double> times, reference, overReference;
    for (int i = 0; i < runs; ++i) {
        const double t = runOnce(env);
        const double r = runOnce(env, true);
        if (t < 0 || r < 0) {
            std::fprintf(stderr, "%s did not report its first paint\n",
                         t < 0 ? "the program" : "the reference window");
            return 1;
        }
        times.push_back(t);
        reference.push_back(r);
        overReference.push_back(t - r);
    }
    std::printf("platform %s, %d materials; process start to first paint, first start: %.1f ms\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), materials, first);
    report("later starts", runs, times);
    report("bare Qt window of the same size, started in turn (startup_reference)", runs, reference);
    const Figures over = figures(overReference);
    std::printf(
        "the program over the bare window, start by start: median %.1f ms, least %.1f ms, "
        "most %.1f ms\n",
        over.median, over.fastest, over.slowest);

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
    report("database locked by another process", runs, locked);
    std::printf("goal: first paint <= 150 ms under Xvfb with 100 000 materials\n");
    return 0;
}
