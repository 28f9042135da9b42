#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs the
# whole test suite (benchmarks included, once, on small inputs). Exits non-zero on
# any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIDRAKE_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRAKE_WERROR=ON \
    -DVIDRAKE_BUILD_TESTS=ON -DVIDRAKE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600
