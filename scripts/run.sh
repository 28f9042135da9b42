#!/usr/bin/env bash
# Installs what is missing, builds Vidrake and starts it. Arguments go to the app
# (for example: --config /path/to/services.ini).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIDRAKE_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" --run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDRAKE_BUILD_TESTS=OFF -DVIDRAKE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target vidrake
exec "$build/src/app/vidrake" "$@"
