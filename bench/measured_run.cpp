// Runs a program to its end and writes its wall time and its own peak resident size
// into a file, as `/usr/bin/time -f %M` measures it. Used by bench_download.
//
//   measured_run RESULT_FILE PROGRAM [ARGUMENTS...]
//
// RESULT_FILE receives one line: "<seconds> <peak KiB> <exit code>" (exit code -1 when
// the program was killed by a signal). measured_run exits 0 when the line was written.
//
// Why a program of its own: Linux counts, in a child's peak (ru_maxrss), the resident
// size of the memory it had before exec. A child spawned by a large process (vfork or
// posix_spawn: the parent's memory; fork: a copy of it) thus reports the parent's peak
// whenever that is larger than its own. This small process holds little, and the
// program it forks starts from a fresh accounting, so the peak is the program's own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measured_run RESULT_FILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "%.6f %ld %d\n", seconds, usage.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return std::fclose(out) == 0 ? 0 : 1;
}
