// The POSIX back end: the system's name and release, and the desktop's default
// opener (xdg-open, or the program named by VIDRAKE_PATH_OPENER) started with an
// argument vector, never through a shell.
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "PathOpenerPlugin.h"

extern char** environ;

namespace path_opener {

namespace {

class PosixPlatform : public Platform {
public:
    std::string platformVersion() override {
        struct utsname name {};
        if (uname(&name) != 0) return std::string();
        return std::string(name.sysname) + " " + name.release;
    }

    void open(const std::string& path) override {
        // A NUL would end the argument early and name another item.
        if (path.find('\0') != std::string::npos) return;
        const char* configured = std::getenv("VIDRAKE_PATH_OPENER");
        std::string opener = configured && *configured ? configured : "xdg-open";
        std::string item = path;
        char* const argv[] = {opener.data(), item.data(), nullptr};

        // The opener runs in a process group of its own, with the default
        // dispositions of the signals a host commonly ignores or catches and
        // nothing blocked.
        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) != 0) return;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
            sigaddset(&defaults, number);
        }
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, opener.c_str(), nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        if (failed) return;

        // Not waited for: a detached thread reaps it whenever it ends, so no
        // zombie is left. The host keeps this library mapped for the thread.
        try {
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (...) {
            // No thread to spare: the process stays a zombie until the host exits.
        }
    }
};

}  // namespace

Platform& systemPlatform() {
    static PosixPlatform platform;
    return platform;
}

}  // namespace path_opener
