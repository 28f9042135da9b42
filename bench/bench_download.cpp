// Download time, memory and interface-thread responsiveness of the download engine
// against curl, on files served from 127.0.0.1, run alternately in the same session:
// straight from the file server, and through a relay that holds every piece for a while
// on its way, as the link to a distant server does.
//
//   bench_download [--size MB] [--files N] [--parallel N] [--rounds N] [--relay-ms N]
//                  [--only-loopback | --only-relay] [--probe PATH] [--small]
//
// The engine is download_probe, which runs the application's download engine. Cases,
// all by default, each with its goal for the ratio of the medians, engine / curl:
//   over 127.0.0.1, straight to the file server:
//     one file of 512 MB, against `curl -o`                                <= 1.0x
//     50 files of 1 MB one after another, each at an address of its own,
//       against curl with the 50 addresses on one command line             reported
//     the same 50 files 4 at once ([download] parallel = 4), against
//       `curl --parallel --parallel-max 4` with the 50 addresses           reported
//   through the relay, 15 ms each way (a round trip of about 30 ms):
//     the 50 files one after another                                       <= 1.2x
//     the 50 files 4 at once                                               <= 1.1x
// and, for the engine fetching the one file of 512 MB: peak RSS <= 40 MB, and the
// longest gap between two ticks of a 1 ms timer on its interface (main) thread <= 16 ms.
// The probe reports that gap for every run; the longest per case is printed.
//
// The relay is a thread of this program. It accepts connections on 127.0.0.1 and opens
// one to the file server for each; every piece it reads from either side is passed on,
// in order, once --relay-ms have passed since it arrived, while later pieces keep
// arriving, so the delay adds latency and no limit on the rate. The first bytes a new
// connection sends wait one round trip more: the handshake such a link costs. Engine
// and curl use the same relay address and the same parallelism. The relay counts the
// connections each program opened; they are printed with its runs. It stops when its
// cases are done, and by itself once their longest possible time has passed.
//
// --size, --files and --parallel choose one case of their own (--size alone: one file;
// --files alone: files of 1 MB, one at a time), run both ways. --only-loopback and
// --only-relay pick one way. --relay-ms: the relay's delay each way (default 15).
// --probe PATH: the download_probe of another build (of an earlier version, say), to
// measure that build's engine the same way.
// --rounds: runs of each program (default 5). --small: over 127.0.0.1 one file of 8 MB,
// 5 x 1 MB and 5 x 1 MB 2 at once; through the relay 5 x 1 MB and 5 x 1 MB 2 at once;
// one round.
//
// Every program runs under measured_run, which reports its wall time and its own peak
// resident size (as `/usr/bin/time -f %M` does). Prints each run, then per case the
// median, fastest and slowest time and the highest peak of each program and the ratio of
// the medians, and at the end a table of all cases with their goals. A run that takes
// far longer than any download of its size could is stopped and counts as failed. Exits
// non-zero when a download fails or a file is wrong, never on time, memory or gaps.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/FileServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Forwards connections from a port of its own on 127.0.0.1 to a port on 127.0.0.1,
// passing each piece it reads on after a fixed delay. Bytes only: it reads nothing of
// what it carries.
class DelayRelay {
public:
    DelayRelay(int targetPort, int delayMs, std::chrono::seconds lifetime)
        : m_targetPort(targetPort),
          m_delay(std::chrono::milliseconds(delayMs)),
          m_deadline(Clock::now() + lifetime) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listener < 0) return;
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 128) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    ~DelayRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }

    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }
    // The connections accepted so far.
    int accepted() const { return m_accepted; }

private:
    // A piece read from one side: its bytes, or the end of that side's sending.
    struct Piece {
        Clock::time_point due;
        std::vector<char> bytes;
        size_t sent = 0;
        bool end = false;
    };
    // One direction of a connection: what was read from `from` and waits for `to`.
    struct Direction {
        int from = -1, to = -1;
        std::deque<Piece> queue;
        size_t queued = 0;  // bytes read and not yet written
        bool readEnded = false;
        bool writeEnded = false;
        bool blocked = false;  // `to` took no more; wait until it can
    };
    struct Link {
        int client = -1, server = -1;
        Clock::time_point opened;
        Direction up, down;  // client to server, server to client
        bool broken = false;
    };

    static constexpr size_t kPieceSize = 64 * 1024;
    static constexpr int kReadsPerTurn = 8;
    // Above this much waiting in one direction, its sender is not read: more than a
    // delay's worth at the rates seen on this machine, so the rate stays the sides' own.
    static constexpr size_t kMaxQueued = 64 * 1024 * 1024;
    static constexpr size_t kMaxLinks = 256;
    static constexpr int kAcceptsPerTurn = 16;
    static constexpr auto kLongestWait = std::chrono::milliseconds(20);

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static void noDelay(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    // When a piece read now from `d` is passed on. A new connection's first bytes to the
    // server arrive three delays after it opened: the handshake's way there and back,
    // then their own way.
    Clock::time_point due(const Link& link, const Direction& d, Clock::time_point now) const {
        if (&d == &link.up) return std::max(now + m_delay, link.opened + 3 * m_delay);
        return now + m_delay;
    }

    void accept(Clock::time_point now) {
        for (int i = 0; i < kAcceptsPerTurn && m_links.size() < kMaxLinks; ++i) {
            const int client =
                ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) return;
            ++m_accepted;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = loopback(m_targetPort);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                if (server >= 0) ::close(server);
                ::close(client);
                continue;
            }
            ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
            noDelay(client);
            noDelay(server);
            Link& link = m_links.emplace_back();
            link.client = client;
            link.server = server;
            link.opened = now;
            link.up.from = client;
            link.up.to = server;
            link.down.from = server;
            link.down.to = client;
        }
    }

    // Reads what one side sent, a few pieces at most; false when the connection broke.
    bool take(Link& link, Direction& d, Clock::time_point now) {
        for (int i = 0; i < kReadsPerTurn && !d.readEnded && d.queued < kMaxQueued; ++i) {
            std::vector<char> bytes(kPieceSize);
            const ssize_t n = ::recv(d.from, bytes.data(), bytes.size(), 0);
            if (n > 0) {
                bytes.resize(size_t(n));
                d.queued += size_t(n);
                d.queue.push_back({due(link, d, now), std::move(bytes), 0, false});
                if (size_t(n) < kPieceSize) return true;
            } else if (n == 0) {
                d.readEnded = true;
                d.queue.push_back({due(link, d, now), {}, 0, true});
            } else {
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
        }
        return true;
    }

    // Writes what is due in one direction; false when the connection broke.
    static bool pass(Direction& d, Clock::time_point now) {
        while (!d.queue.empty() && d.queue.front().due <= now) {  // ends with the queue
            Piece& piece = d.queue.front();
            if (piece.end) {
                ::shutdown(d.to, SHUT_WR);
                d.writeEnded = true;
                d.queue.pop_front();
                continue;
            }
            const ssize_t n = ::send(d.to, piece.bytes.data() + piece.sent,
                                     piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) d.blocked = true;
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
            piece.sent += size_t(n);
            d.queued -= size_t(n);
            if (piece.sent < piece.bytes.size()) {
                d.blocked = true;
                return true;
            }
            d.queue.pop_front();
        }
        return true;
    }

    static short wanted(const Direction& reading, const Direction& writing) {
        short events = 0;
        if (!reading.readEnded && reading.queued < kMaxQueued) events |= POLLIN;
        if (writing.blocked) events |= POLLOUT;
        return events;
    }

    void run() {
        std::vector<pollfd> fds;
        // Ends at the deadline at the latest; each turn waits at most kLongestWait.
        while (!m_stop) {
            Clock::time_point now = Clock::now();
            if (now >= m_deadline) break;
            for (Link& link : m_links) {
                if (!link.broken && !link.up.blocked && !pass(link.up, now)) link.broken = true;
                if (!link.broken && !link.down.blocked && !pass(link.down, now)) link.broken = true;
            }
            for (auto it = m_links.begin(); it != m_links.end();) {
                if (it->broken || (it->up.writeEnded && it->down.writeEnded)) {
                    ::close(it->client);
                    ::close(it->server);
                    it = m_links.erase(it);
                } else {
                    ++it;
                }
            }

            Clock::time_point wake = now + kLongestWait;
            fds.clear();
            fds.push_back({m_links.size() < kMaxLinks ? m_listener : -1, POLLIN, 0});
            for (const Link& link : m_links) {
                const short clientEvents = wanted(link.up, link.down);
                const short serverEvents = wanted(link.down, link.up);
                fds.push_back({clientEvents ? link.client : -1, clientEvents, 0});
                fds.push_back({serverEvents ? link.server : -1, serverEvents, 0});
                for (const Direction* d : {&link.up, &link.down})
                    if (!d->blocked && !d->queue.empty())
                        wake = std::min(wake, d->queue.front().due);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(wake - now, Clock::duration::zero()));
            const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                                   static_cast<long>(wait.count() % 1000000000)};
            if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) break;

            now = Clock::now();
            if (fds[0].revents & POLLIN) accept(now);
            size_t i = 1;
            for (Link& link : m_links) {
                if (i + 1 >= fds.size()) break;  // accepted in this turn: polled from the next
                const short clientGot = fds[i].revents;
                const short serverGot = fds[i + 1].revents;
                i += 2;
                if (clientGot & (POLLOUT | POLLERR | POLLHUP)) link.down.blocked = false;
                if (serverGot & (POLLOUT | POLLERR | POLLHUP)) link.up.blocked = false;
                if ((clientGot & (POLLIN | POLLERR | POLLHUP)) && !take(link, link.up, now))
                    link.broken = true;
                if ((serverGot & (POLLIN | POLLERR | POLLHUP)) && !take(link, link.down, now))
                    link.broken = true;
            }
        }
        for (Link& link : m_links) {
            ::close(link.client);
            ::close(link.server);
        }
        m_links.clear();
    }

    const int m_targetPort;
    const Clock::duration m_delay;
    const Clock::time_point m_deadline;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::list<Link> m_links;  // stable addresses: a Direction is told from its Link by address
    std::thread m_thread;
};

struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
    bool timedOut = false;
};

// Runs a program to its end under measured_run and reads its figures. A run still going
// after `limitSeconds` is stopped (measured_run and the program, a process group of their
// own) and fails.
Run runMeasured(const std::string& resultFile, const std::vector<std::string>& command,
                double limitSeconds) {
    std::vector<std::string> args{VIDRAKE_MEASURED_RUN_PATH, resultFile};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QFile::remove(QString::fromStdString(resultFile));
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return {};
    const Clock::time_point limit =
        Clock::now() + std::chrono::milliseconds(qint64(limitSeconds * 1000));
    int status = 0;
    pid_t done = 0;
    // Looks every 5 ms until the run ends or its limit passes; measured_run takes the time.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        Run r;
        r.timedOut = true;
        return r;
    }
    if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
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

// The longest interface-thread gap, in milliseconds, the probe wrote; nothing when absent.
std::optional<double> readGap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const double ms = file.readAll().trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return ms;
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

struct Case {
    qint64 sizeMb = 1;
    int files = 1;
    int parallel = 1;
    bool relay = false;
};

// A case's figures for the closing table. Goals of 0 are none.
struct Outcome {
    QString label;
    double engineMedian = 0, curlMedian = 0;
    double goal = 0;
    double engineRssMb = 0;
    double rssGoalMb = 0;
    std::optional<double> uiGapMs;
    double gapGoalMs = 0;
};

constexpr double kRssGoalMb = 40;
constexpr double kGapGoalMs = 16;

// The goal of a case's ratio of medians, engine / curl (0: reported, none).
double ratioGoal(const Case& c) {
    if (!c.relay) return c.files == 1 ? 1.0 : 0;
    if (c.files == 1) return 0;
    return c.parallel > 1 ? 1.1 : 1.2;
}

// The longest a run of a case may take, far beyond any download of its size: a minute,
// 5 s a MB, and, through the relay, twenty round trips a file.
double runLimitSeconds(const Case& c, int relayMs) {
    return 60 + 0.2 * double(c.sizeMb * c.files) +
           (c.relay ? c.files * 20 * 2 * relayMs / 1000.0 : 0);
}

QString caseLabel(const Case& c, int relayMs) {
    QString label = c.files == 1 ? QStringLiteral("1 x %1 MB").arg(c.sizeMb)
                                 : QStringLiteral("%1 x %2 MB").arg(c.files).arg(c.sizeMb);
    if (c.files > 1)
        label += c.parallel > 1 ? QStringLiteral(" %1 at once").arg(c.parallel)
                                : QStringLiteral(" in turn");
    label += c.relay ? QStringLiteral(", relay %1 ms").arg(relayMs) : QStringLiteral(", 127.0.0.1");
    return label;
}

// The engine's program: this build's download_probe, or another build's (--probe).
std::string& probePath() {
    static std::string path = VIDRAKE_PROBE_PATH;
    return path;
}

// Runs one case, engine and curl alternately; nothing when a download failed.
std::optional<Outcome> runCase(const Case& c, int port, const DelayRelay* relay, int relayMs,
                               const QString& work, int rounds) {
    const qint64 bytes = c.sizeMb * 1024 * 1024;
    std::vector<std::string> urls;
    for (int i = 0; i < c.files; ++i)
        urls.push_back(QStringLiteral("http://127.0.0.1:%1/file/%2?n=%3")
                           .arg(port)
                           .arg(bytes)
                           .arg(i)
                           .toStdString());
    const std::string probe = probePath();
    const std::string resultFile = (work + QStringLiteral("/measured.txt")).toStdString();
    const QString gapFile = work + QStringLiteral("/ui-gap.txt");
    const double limitSeconds = runLimitSeconds(c, relayMs);
    Outcome outcome;
    outcome.label = caseLabel(c, relayMs);
    outcome.goal = ratioGoal(c);
    if (!c.relay && c.files == 1) {
        outcome.rssGoalMb = kRssGoalMb;
        outcome.gapGoalMs = kGapGoalMs;
    }
    std::printf("%s:\n", qPrintable(outcome.label));

    std::vector<double> engineTimes, curlTimes, engineRss, curlRss;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which one goes first, so neither always meets a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool engine = (round + turn) % 2 == 0;
            const QString folder = work + QStringLiteral("/r%1%2").arg(round).arg(turn);
            QDir().mkpath(folder);
            QFile::remove(gapFile);
            std::vector<std::string> command;
            if (engine) {
                command = {probe, "--ui-gap", gapFile.toStdString()};
                if (c.parallel > 1)
                    command.insert(command.end(), {"--parallel", std::to_string(c.parallel)});
                command.insert(command.end(), urls.begin(), urls.end());
                command.push_back(folder.toStdString());
            } else {
                command = {"curl", "-s", "-f", "--no-progress-meter"};
                if (c.parallel > 1)
                    command.insert(command.end(),
                                   {"--parallel", "--parallel-max", std::to_string(c.parallel)});
                for (int i = 0; i < c.files; ++i) {
                    command.push_back("-o");
                    command.push_back(
                        (folder + QStringLiteral("/curl%1.bin").arg(i)).toStdString());
                    command.push_back(urls[size_t(i)]);
                }
            }
            const int connectionsBefore = relay ? relay->accepted() : 0;
            const Run r = runMeasured(resultFile, command, limitSeconds);
            const int connections = relay ? relay->accepted() - connectionsBefore : 0;
            const QStringList got = QDir(folder).entryList(QDir::Files);
            bool filesOk = got.size() == c.files;
            for (const QString& name : got)
                filesOk = filesOk && FileServer::holdsPattern(folder + u'/' + name, bytes);
            if (!r.ok || !filesOk) {
                std::fprintf(stderr, "%s failed in round %d (%lld files of %d right%s)\n",
                             engine ? "engine" : "curl", round, static_cast<long long>(got.size()),
                             c.files, r.timedOut ? "; stopped after its time limit" : "");
                return std::nullopt;
            }
            std::printf("  round %d %-6s %7.3f s  peak RSS %6.1f MB", round,
                        engine ? "engine" : "curl", r.seconds, r.peakMb);
            if (relay) std::printf("  connections %3d", connections);
            if (engine) {
                const std::optional<double> gap = readGap(gapFile);
                if (gap) {
                    std::printf("  longest UI gap %6.1f ms", *gap);
                    outcome.uiGapMs = std::max(outcome.uiGapMs.value_or(0), *gap);
                } else {
                    std::printf("  longest UI gap (not reported)");
                }
            }
            std::printf("\n");
            (engine ? engineTimes : curlTimes).push_back(r.seconds);
            (engine ? engineRss : curlRss).push_back(r.peakMb);
            QDir(folder).removeRecursively();
        }
    }
    const Figures e = figures(engineTimes);
    const Figures cf = figures(curlTimes);
    outcome.engineMedian = e.median;
    outcome.curlMedian = cf.median;
    outcome.engineRssMb = *std::max_element(engineRss.begin(), engineRss.end());
    std::printf(
        "%s, %d round%s: engine median %.3f s (fastest %.3f, slowest %.3f; peak RSS max %.1f MB; "
        "longest UI gap %s), curl median %.3f s (fastest %.3f, slowest %.3f; peak RSS max %.1f "
        "MB); engine/curl %.2fx (goal %s)\n\n",
        qPrintable(outcome.label), rounds, rounds == 1 ? "" : "s", e.median, e.fastest, e.slowest,
        outcome.engineRssMb,
        outcome.uiGapMs ? qPrintable(QStringLiteral("%1 ms").arg(*outcome.uiGapMs, 0, 'f', 1))
                        : "not reported",
        cf.median, cf.fastest, cf.slowest, *std::max_element(curlRss.begin(), curlRss.end()),
        e.median / cf.median,
        outcome.goal > 0 ? qPrintable(QStringLiteral("<= %1x").arg(outcome.goal, 0, 'f', 2))
                         : "none");
    std::fflush(stdout);
    return outcome;
}

const char* verdict(bool met) {
    return met ? "met" : "not met";
}

void printSummary(const std::vector<Outcome>& outcomes, int rounds) {
    std::printf("Summary (medians of %d round%s, engine/curl):\n", rounds, rounds == 1 ? "" : "s");
    std::printf("  %-34s %9s %9s %7s %8s %-8s %8s %9s\n", "case", "engine", "curl", "ratio", "goal",
                "", "RSS MB", "UI gap ms");
    for (const Outcome& o : outcomes) {
        const double ratio = o.engineMedian / o.curlMedian;
        const QString goal =
            o.goal > 0 ? QStringLiteral("<= %1x").arg(o.goal, 0, 'f', 2) : QStringLiteral("none");
        const QString gap = o.uiGapMs ? QString::number(*o.uiGapMs, 'f', 1) : QStringLiteral("-");
        std::printf("  %-34s %7.3f s %7.3f s %6.2fx %8s %-8s %8.1f %9s\n", qPrintable(o.label),
                    o.engineMedian, o.curlMedian, ratio, qPrintable(goal),
                    o.goal > 0 ? verdict(ratio <= o.goal) : "-", o.engineRssMb, qPrintable(gap));
    }
    for (const Outcome& o : outcomes) {
        if (o.rssGoalMb > 0)
            std::printf("  engine peak RSS, %s: %.1f MB (goal <= %.0f MB): %s\n",
                        qPrintable(o.label), o.engineRssMb, o.rssGoalMb,
                        verdict(o.engineRssMb <= o.rssGoalMb));
        if (o.gapGoalMs > 0) {
            if (o.uiGapMs)
                std::printf("  longest UI gap, %s: %.1f ms (goal <= %.0f ms): %s\n",
                            qPrintable(o.label), *o.uiGapMs, o.gapGoalMs,
                            verdict(*o.uiGapMs <= o.gapGoalMs));
            else
                std::printf("  longest UI gap, %s: not reported (goal <= %.0f ms): not met\n",
                            qPrintable(o.label), o.gapGoalMs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMb = 0;
    int files = 0;
    int parallel = 0;
    int rounds = 5;
    int relayMs = 15;
    bool small = false;
    bool loopbackWay = true;
    bool relayWay = true;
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
        } else if (args[i] == u"--relay-ms" && i + 1 < args.size()) {
            relayMs = std::clamp(args[++i].toInt(), 0, 1000);
        } else if (args[i] == u"--probe" && i + 1 < args.size()) {
            probePath() = args[++i].toStdString();
        } else if (args[i] == u"--only-loopback") {
            relayWay = false;
        } else if (args[i] == u"--only-relay") {
            loopbackWay = false;
        }
    }
    if (!loopbackWay && !relayWay) {
        std::fprintf(stderr, "--only-loopback and --only-relay leave no case\n");
        return 2;
    }
    std::vector<Case> cases;
    if (sizeMb > 0 || files > 0 || parallel > 0) {
        const Case own{sizeMb > 0 ? sizeMb : 1, files > 0 ? files : (parallel > 0 ? 50 : 1),
                       std::max(1, parallel), false};
        if (loopbackWay) cases.push_back(own);
        if (relayWay) cases.push_back({own.sizeMb, own.files, own.parallel, true});
    } else if (small) {
        if (loopbackWay)
            cases.insert(cases.end(), {{8, 1, 1, false}, {1, 5, 1, false}, {1, 5, 2, false}});
        if (relayWay) cases.insert(cases.end(), {{1, 5, 1, true}, {1, 5, 2, true}});
    } else {
        if (loopbackWay)
            cases.insert(cases.end(), {{512, 1, 1, false}, {1, 50, 1, false}, {1, 50, 4, false}});
        if (relayWay) cases.insert(cases.end(), {{1, 50, 1, true}, {1, 50, 4, true}});
    }

    FileServer server;
    const int serverPort = QUrl(server.url(QStringLiteral("/"))).port();
    QTemporaryDir dir;
    if (!dir.isValid() || serverPort <= 0) return 1;

    std::vector<Outcome> outcomes;
    for (const Case& c : cases) {
        if (c.relay) continue;
        const std::optional<Outcome> o =
            runCase(c, serverPort, nullptr, relayMs, dir.path(), rounds);
        if (!o) return 1;
        outcomes.push_back(*o);
    }
    if (std::any_of(cases.begin(), cases.end(), [](const Case& c) { return c.relay; })) {
        // The relay's own end: the longest time its cases may take, every run at its limit.
        double longest = 60;
        for (const Case& c : cases)
            if (c.relay) longest += 2.0 * rounds * runLimitSeconds(c, relayMs);
        const DelayRelay relay(serverPort, relayMs, std::chrono::seconds(qint64(longest)));
        if (!relay.listening()) {
            std::fprintf(stderr, "the relay found no port on 127.0.0.1\n");
            return 1;
        }
        std::printf("Relay on 127.0.0.1:%d, %d ms each way, to the file server on port %d\n\n",
                    relay.port(), relayMs, serverPort);
        for (const Case& c : cases) {
            if (!c.relay) continue;
            const std::optional<Outcome> o =
                runCase(c, relay.port(), &relay, relayMs, dir.path(), rounds);
            if (!o) return 1;
            outcomes.push_back(*o);
        }
    }
    printSummary(outcomes, rounds);
    return 0;
}
