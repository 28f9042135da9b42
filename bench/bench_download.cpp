// Download throughput and memory of the download engine against curl, on files
// served from 127.0.0.1, run alternately in the same session.
//
//   bench_download [--size MB] [--files N] [--parallel N] [--rounds N] [--small]
//
// Three cases, all by default:
//   one file of 512 MB: the engine (download_probe) against `curl -o`;
//   a batch of 50 files of 1 MB, each at an address of its own: the engine fetching
//   the batch against curl with the 50 addresses on one command line;
//   the same batch 4 files at once: the engine with [download] parallel = 4 against
//   `curl --parallel --parallel-max 4` with the 50 addresses.
// --size, --files and --parallel choose one case of their own (--size alone: one file;
// --files alone: files of 1 MB, one at a time). --rounds: runs of each program (default
// 5). --small: 8 MB, 5 x 1 MB and 5 x 1 MB 2 at once, one round.
//
// Every program runs under measured_run, which reports its wall time and its own peak
// resident size (as `/usr/bin/time -f %M` does). Prints each run, then per program the
// median, fastest and slowest time and the highest peak, and the ratio of the medians.
// Goals: one file <= 0.85 x curl, the batch <= 1.1 x curl (the parallel batch: none, it
// is reported); peak RSS <= 40 MB. Exits
// non-zero when a download fails or a file is wrong, not on time.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/FileServer.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs a program to its end under measured_run and reads its figures.
Run runMeasured(const std::string& resultFile, const std::vector<std::string>& command) {
    std::vector<std::string> args{VIDRAKE_MEASURED_RUN_PATH, resultFile};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    QFile file(QString::fromStdString(resultFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 3) return {};
    Run r;
    r.seconds = fields[0].toDouble();
    r.peakMb = fields[1].toDouble() / 1024.0;  // kilobytes on Linux
    r.ok = fields[2].toInt() == 0;
    return r;
}

struct Figures {
    double median = 0, fastest = 0, slowest = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// Runs one case: `files` files of `sizeMb` MB each, engine and curl alternately.
bool runCase(FileServer& server, const QString& work, qint64 sizeMb, int files, int parallel,
             int rounds, double goal) {
    const qint64 bytes = sizeMb * 1024 * 1024;
    std::vector<std::string> urls;
    for (int i = 0; i < files; ++i)
        urls.push_back(server.url(QStringLiteral("/file/%1?n=%2").arg(bytes).arg(i)).toStdString());
    const std::string probe = VIDRAKE_PROBE_PATH;
    const std::string resultFile = (work + QStringLiteral("/measured.txt")).toStdString();
    QString label = files == 1 ? QStringLiteral("one file of %1 MB").arg(sizeMb)
                               : QStringLiteral("%1 files of %2 MB").arg(files).arg(sizeMb);
    if (parallel > 1) label += QStringLiteral(", %1 at once").arg(parallel);
    std::printf("%s over 127.0.0.1:\n", qPrintable(label));

    std::vector<double> engineTimes, curlTimes, engineRss, curlRss;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which one goes first, so neither always meets a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool engine = (round + turn) % 2 == 0;
            const QString folder = work + QStringLiteral("/r%1%2").arg(round).arg(turn);
            QDir().mkpath(folder);
            std::vector<std::string> command;
            if (engine) {
                command = {probe};
                if (parallel > 1)
                    command.insert(command.end(), {"--parallel", std::to_string(parallel)});
                command.insert(command.end(), urls.begin(), urls.end());
                command.push_back(folder.toStdString());
            } else {
                command = {"curl", "-s", "-f", "--no-progress-meter"};
                if (parallel > 1)
                    command.insert(command.end(),
                                   {"--parallel", "--parallel-max", std::to_string(parallel)});
                for (int i = 0; i < files; ++i) {
                    command.push_back("-o");
                    command.push_back(
                        (folder + QStringLiteral("/curl%1.bin").arg(i)).toStdString());
                    command.push_back(urls[size_t(i)]);
                }
            }
            const Run r = runMeasured(resultFile, command);
            const QStringList got = QDir(folder).entryList(QDir::Files);
            bool filesOk = got.size() == files;
            for (const QString& name : got)
                filesOk = filesOk && FileServer::holdsPattern(folder + u'/' + name, bytes);
            if (!r.ok || !filesOk) {
                std::fprintf(stderr, "%s failed in round %d (%lld files of %d right)\n",
                             engine ? "engine" : "curl", round, static_cast<long long>(got.size()),
                             files);
                return false;
            }
            std::printf("  round %d %-6s %7.3f s  peak RSS %6.1f MB\n", round,
                        engine ? "engine" : "curl", r.seconds, r.peakMb);
            (engine ? engineTimes : curlTimes).push_back(r.seconds);
            (engine ? engineRss : curlRss).push_back(r.peakMb);
            QDir(folder).removeRecursively();
        }
    }
    const Figures e = figures(engineTimes);
    const Figures c = figures(curlTimes);
    std::printf(
        "%s, %d rounds: engine median %.3f s (fastest %.3f, slowest %.3f; peak RSS max %.1f MB), "
        "curl median %.3f s (fastest %.3f, slowest %.3f; peak RSS max %.1f MB); engine/curl "
        "%.2fx (goal %s and <= 40 MB)\n",
        qPrintable(label), rounds, e.median, e.fastest, e.slowest,
        *std::max_element(engineRss.begin(), engineRss.end()), c.median, c.fastest, c.slowest,
        *std::max_element(curlRss.begin(), curlRss.end()), e.median / c.median,
        goal > 0 ? qPrintable(QStringLiteral("<= %1x").arg(goal, 0, 'f', 2)) : "none");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMb = 0;
    int files = 0;
    int parallel = 0;
    int rounds = 5;
    bool small = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--small") {
            small = true;
            rounds = 1;
        } else if (args[i] == u"--size" && i + 1 < args.size()) {
            sizeMb = std::max(1, args[++i].toInt());
        } else if (args[i] == u"--files" && i + 1 < args.size()) {
            files = std::max(1, args[++i].toInt());
        } else if (args[i] == u"--parallel" && i + 1 < args.size()) {
            parallel = std::clamp(args[++i].toInt(), 1, 8);
        } else if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        }
    }
    struct Case {
        qint64 sizeMb;
        int files;
        int parallel;
    };
    std::vector<Case> cases;
    if (sizeMb > 0 || files > 0 || parallel > 0)
        cases.push_back({sizeMb > 0 ? sizeMb : 1, files > 0 ? files : (parallel > 0 ? 50 : 1),
                         std::max(1, parallel)});
    else if (small)
        cases = {{8, 1, 1}, {1, 5, 1}, {1, 5, 2}};
    else
        cases = {{512, 1, 1}, {1, 50, 1}, {1, 50, 4}};

    FileServer server;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    for (const Case& c : cases)
        if (!runCase(server, dir.path(), c.sizeMb, c.files, c.parallel, rounds,
                     c.files == 1 ? 0.85 : (c.parallel > 1 ? 0 : 1.1)))
            return 1;
    return 0;
}
