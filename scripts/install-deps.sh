#!/usr/bin/env bash
# Installs every Debian package Vidrake needs to build, run and test (with --run: only
# what building and running the app needs). Idempotent: when everything is present it
# prints nothing and touches nothing.
set -euo pipefail

# What building and running the app needs.
run_packages=(
    # build
    cmake ninja-build g++ pkg-config
    # interface, network, JSON (Qt 6)
    qt6-base-dev qt6-base-dev-tools
    # local database
    libsqlite3-dev
    # video preview
    libvlc-dev vlc-plugin-base libvlc-bin
    # QR codes
    libqrencode-dev
    # Chinese interface font
    fonts-noto-cjk
    # Chinese texts of Qt's own dialogs and menus
    qt6-translations-l10n
    # the desktop opener the path-opener plug-in starts on Linux
    xdg-utils
    # the local resolver of share links (used when no parse service is configured)
    yt-dlp
)
# What the test suite and the benchmarks need besides.
test_packages=(
    # a reader that decodes the QR codes back
    zbar-tools
    # checks of the installed desktop entry and AppStream metainfo
    desktop-file-utils appstream
    # HTTP test servers, and curl as the download benchmark's yardstick
    libcpp-httplib-dev curl
    # test clips for the video preview (H.264 made at test time)
    ffmpeg
    # a bare X server (no compositor) for the screen tests, and screenshots of it
    xvfb xauth imagemagick
    # pointer and keys for the test that drives the real program on that X server
    xdotool
    # Windows build and test of the path-opener plug-in
    g++-mingw-w64-x86-64-posix wine64 wine
    # the layout check of every source (.clang-format)
    clang-format
)

packages=("${run_packages[@]}")
case "${1:-}" in
--run) ;;
"") packages+=("${test_packages[@]}") ;;
*) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
