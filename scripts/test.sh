#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs the
# whole test suite (benchmarks included, once, on small inputs). Exits non-zero on
# any failure.
#
#   ./scripts/test.sh              the normal build, in build/
#   ./scripts/test.sh --sanitize   a build of its own (build-sanitize/) with
#                                  AddressSanitizer and UndefinedBehaviorSanitizer,
#                                  and the whole suite run with leak checks
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=0
for arg in "$@"; do
    case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"

options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRAKE_WERROR=ON
    -DVIDRAKE_BUILD_TESTS=ON -DVIDRAKE_BUILD_BENCH=ON)
if [ "$sanitize" -eq 1 ]; then
    build=${VIDRAKE_SANITIZE_BUILD_DIR:-$root/build-sanitize}
    # GCC's sanitizers: clang's static run-time clashes with the plug-in's
    # --no-undefined link.
    options+=(-DVIDRAKE_SANITIZE=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    build=${VIDRAKE_BUILD_DIR:-$root/build}
fi

cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j2
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600
