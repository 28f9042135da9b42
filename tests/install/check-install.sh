#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks that it is a complete
# desktop application: the executable, the plug-in where the executable finds
# it, the desktop entry, the icons and the AppStream metainfo, with the entry and
# the metainfo passing their validators, and the installed executable starting
# and loading its plug-in.
#
#   check-install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_cmd=$1
build=$2
id=io.github.vidrake.Vidrake

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A prefix with a space and Chinese characters, to catch unquoted paths.
prefix="$work/安装 目录"

env -u DESTDIR "$cmake_cmd" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

# Every installed file, and nothing of the build tree's layout (no plug-in in bin/).
expected=(
    bin/vidrake
    lib/vidrake/libpath_opener_plugin.so
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
)
for size in 48 64 128 256 512; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/vidrake" ] || fail "bin/vidrake is not executable"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "installed files differ from the expected list:
$(diff <(echo "$wanted") <(echo "$actual") || true)"

# Each PNG icon has the size of its folder (width and height from the IHDR chunk).
for size in 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    dims=$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)
    [ "$dims" = "$size $size" ] || fail "$png is $dims, not ${size}x${size}"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not SVG"

# The desktop entry: valid (hints allowed, no warning or error), and naming the
# executable and the icon that are installed.
desktop="$prefix/share/applications/$id.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
if grep -E ': (error|warning):' <<<"$out"; then fail "desktop-file-validate reports problems"; fi
grep -qx 'Exec=vidrake' "$desktop" || fail "the desktop entry does not start vidrake"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
grep -qx 'Name=Vidrake' "$desktop" || fail "the desktop entry has no English name"
grep -q '^Name\[zh_CN\]=.' "$desktop" || fail "the desktop entry has no Chinese name"

# The metainfo: valid even by the pedantic checks, and launching this desktop entry.
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate failed"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"

# The installed executable refers to nothing of the build tree and lacks no library.
if readelf -d "$prefix/bin/vidrake" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "bin/vidrake keeps the build tree in its library path"
fi
if ldd "$prefix/bin/vidrake" | grep -q 'not found'; then
    ldd "$prefix/bin/vidrake"
    fail "bin/vidrake misses libraries"
fi

# Run it in a private home, with nothing of the caller's environment but the
# sanitizers' options, and let it quit after its first paint: it must load the
# plug-in from lib/vidrake.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
run=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8)
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!v:-}" ] && run+=("$v=${!v}")
done

version=$("${run[@]}" "$prefix/bin/vidrake" --version) || fail "vidrake --version failed"
grep -qE '^Vidrake [0-9]+\.[0-9]+\.[0-9]+$' <<<"$version" || fail "unexpected version text: $version"

rc=0
"${run[@]}" "$prefix/bin/vidrake" --quit-after-first-paint >"$work/app.out" 2>"$work/app.err" || rc=$?
cat "$work/app.err"
[ "$rc" -eq 0 ] || fail "the installed vidrake exited with $rc"
grep -qx 'first-paint' "$work/app.out" || fail "the installed vidrake painted no window"
grep -qF "已加载插件 $prefix/lib/vidrake/libpath_opener_plugin.so" "$work/app.err" ||
    fail "the installed vidrake did not load its plug-in from lib/vidrake"
if grep -q '无法加载插件' "$work/app.err"; then fail "a plug-in failed to load"; fi

echo "installed and checked: $prefix"
