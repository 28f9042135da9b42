#!/usr/bin/env bash
# Cross-builds path_opener_plugin.dll and its Windows test programs with
# mingw-w64 and runs them under Wine in a private, temporary prefix:
#   - the DLL exports exactly one name, PathOpenerPluginRegisterWithRegistrar;
#   - argument errors, the not-implemented reply, folders opened as one unchanged
#     item (a recorder named explorer.exe lies beside the host), paths with mixed
#     separators handed to the shell in native form (a folder, and a file whose
#     type opens with the recorder), loader errors;
#   - the version word on Windows 7 (the prefix's default), Vista, 8, 8.1 and 10,
#     with and without a manifest that declares Windows 10.
# Usage: windows-plugin-test.sh [BUILD_DIR]   (default: build/mingw)
# Exits 0 when everything passed, 1 on a failure, 77 when the tools are missing.
# Every process of the prefix is ended before it returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/mingw}
jobs=${VIDRAKE_MINGW_JOBS:-2}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump \
    wine wineboot wineserver cmake ninja; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

mkdir -p "$build/logs"
logs="$build/logs"
started=$(date +%s)

# Build (configured once; later runs only rebuild what changed).
if [ ! -f "$build/CMakeCache.txt" ]; then
    if ! cmake -S "$root/tests/plugin/windows" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        >"$logs/configure.log" 2>&1; then
        cat "$logs/configure.log"
        exit 1
    fi
fi
if ! cmake --build "$build" -j"$jobs" >"$logs/build.log" 2>&1; then
    tail -n 60 "$logs/build.log"
    exit 1
fi
bin="$build/bin"

failures=0
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# The DLL's export table names exactly the registration function.
x86_64-w64-mingw32-objdump -p "$bin/path_opener_plugin.dll" >"$logs/exports.txt"
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$logs/exports.txt" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
if [ "$exports" = "PathOpenerPluginRegisterWithRegistrar" ]; then
    pass "path_opener_plugin.dll exports only PathOpenerPluginRegisterWithRegistrar"
else
    fail "path_opener_plugin.dll exports: $(echo "$exports" | tr '\n' ' ')"
fi

# A private prefix and a private home, removed at the end with every process that ran
# in them. Wine links the prefix's Documents to the home's, and the test writes a
# download folder there: never the real user's.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vidrake-wine.XXXXXX")
real_home=${HOME:-}
touch "$tmp/started"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
    XDG_CACHE_HOME="$HOME/.cache"
unset XDG_DOCUMENTS_DIR
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY
# The processes started for this prefix (found by their environment).
prefix_pids() {
    local p
    for p in /proc/[0-9]*; do
        if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "${p#/proc/}"
        fi
    done
}
cleanup() {
    local pids p i alive
    pids=$(prefix_pids)
    wineserver -k >/dev/null 2>&1 || true
    # Give the ended processes a moment to be reaped (at most 5 s).
    for i in $(seq 50); do
        alive=0
        for p in $pids; do [ -e "/proc/$p" ] && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    rm -rf "$tmp"
    rm -f "$bin/record.bin" "$bin/record.bin.part"
}
trap cleanup EXIT

if ! wineboot -i >"$logs/wineboot.log" 2>&1; then
    cat "$logs/wineboot.log"
    exit 1
fi

# Runs a test program; its output goes to a log, shown when it fails.
run() {
    local name=$1
    shift
    if wine "$@" >"$logs/$name.log" 2>&1; then
        pass "$name"
    else
        fail "$name"
        cat "$logs/$name.log"
    fi
}

# Sets the Windows version the prefix reports.
windows() {
    if ! wine winecfg -v "$1" >"$logs/winecfg-$1.log" 2>&1; then
        fail "winecfg -v $1"
        cat "$logs/winecfg-$1.log"
    fi
}

run checks "$bin/plugin_host_test.exe" checks
grep -c '^ok' "$logs/checks.log" | sed 's/^/     checks passed: /'

# The download folder the checks made lies in the private home (or the prefix), and
# nothing of this run reached the real home.
made=$(find "$tmp" -name '旅行 视频.vidrakevideo' -newer "$tmp/started" 2>/dev/null | head -n 1)
leaked=""
if [ -n "$real_home" ] && [ -d "$real_home" ] && [ "$real_home" != "/" ]; then
    leaked=$(find "$real_home" -maxdepth 3 -name '旅行 视频.vidrakevideo' -newer "$tmp/started" \
        2>/dev/null | head -n 1)
fi
case "$made" in
"$tmp"/*)
    if [ -z "$leaked" ]; then
        pass "the checks' files stay in the private home and prefix (${made#"$tmp"/})"
    else
        fail "the checks wrote into the real home: $leaked"
    fi
    ;;
*) fail "the checks' download folder is not in the private home or prefix: ${made:-none found}${leaked:+; real home: $leaked}" ;;
esac

run "version win7" "$bin/plugin_host_test.exe" version 7
run "version win7 (manifest)" "$bin/plugin_host_test_win10.exe" version 7
windows vista
run "version vista" "$bin/plugin_host_test.exe" version -
windows win8
run "version win8" "$bin/plugin_host_test.exe" version 8
run "version win8 (manifest)" "$bin/plugin_host_test_win10.exe" version 8
windows win81
run "version win81" "$bin/plugin_host_test.exe" version 8
run "version win81 (manifest, sees 6.3)" "$bin/plugin_host_test_win10.exe" version 8
windows win10
run "version win10 without manifest" "$bin/plugin_host_test.exe" version 8
run "version win10 (manifest)" "$bin/plugin_host_test_win10.exe" version 10+

echo "$failures failure(s), $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
