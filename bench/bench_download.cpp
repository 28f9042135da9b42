// Download throughput and memory of the download engine against curl, on a file
// served from 127.0.0.1, run alternately in the same session.
//
//   bench_download [--size MB] [--rounds N] [--small]
//
// Prints the wall time and peak resident memory of each run and the medians; goal:
// engine wall time <= 1.05 x curl's and peak RSS <= 40 MB. Exits non-zero when a
// download fails or the file is wrong, not on time.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/FileServer.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs a program to its end and reads its own peak resident size from wait4.
Run runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    Run r;
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.peakMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMb = 512;
    int rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--small") {
            sizeMb = 8;
            rounds = 1;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            sizeMb = std::max(1, args[++i].toInt());
        } else if (args[i] == "--rounds" && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        }
    }
    const qint64 bytes = sizeMb * 1024 * 1024;

    FileServer server;
    const std::string url = server.url(QStringLiteral("/file/%1").arg(bytes)).toStdString();
    QTemporaryDir dir;
    const std::string probe = QStringLiteral(VIDRAKE_PROBE_PATH).toStdString();

    std::vector<double> engineTimes, curlTimes, engineRss, curlRss;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which one goes first, so neither always meets a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool engine = (round + turn) % 2 == 0;
            const QString folder = dir.filePath(QStringLiteral("r%1%2").arg(round).arg(turn));
            QDir().mkpath(folder);
            const Run r = engine ? runProgram({probe, url, folder.toStdString()})
                                 : runProgram({"curl", "-s", "-f", "-o",
                                               (folder + "/curl.bin").toStdString(), url});
            const QStringList got = QDir(folder).entryList(QDir::Files);
            const bool fileOk =
                got.size() == 1 && FileServer::holdsPattern(folder + "/" + got.first(), bytes);
            if (!r.ok || !fileOk) {
                std::fprintf(stderr, "%s failed in round %d\n", engine ? "engine" : "curl", round);
                return 1;
            }
            std::printf("round %d %-6s %7.3f s  peak RSS %6.1f MB\n", round,
                        engine ? "engine" : "curl", r.seconds, r.peakMb);
            (engine ? engineTimes : curlTimes).push_back(r.seconds);
            (engine ? engineRss : curlRss).push_back(r.peakMb);
            QDir(folder).removeRecursively();
        }
    }
    const double ratio = median(engineTimes) / median(curlTimes);
    std::printf(
        "%lld MB over 127.0.0.1, %d rounds: engine median %.3f s (peak RSS max %.1f MB), "
        "curl median %.3f s (peak RSS max %.1f MB); engine/curl %.2fx "
        "(goal <= 1.05x and <= 40 MB)\n",
        static_cast<long long>(sizeMb), rounds, median(engineTimes),
        *std::max_element(engineRss.begin(), engineRss.end()), median(curlTimes),
        *std::max_element(curlRss.begin(), curlRss.end()), ratio);
    return 0;
}
