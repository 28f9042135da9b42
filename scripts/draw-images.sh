#!/usr/bin/env bash
# Redraws the application's own images (committed under src/gui/images). Run only
# when changing a drawing; needs ImageMagick 6.
set -euo pipefail
out=$(cd "$(dirname "$0")/../src/gui/images" && pwd)
im=convert-im6.q16

# Avatar: a person on a light blue disc.
$im -size 256x256 xc:none -fill '#E3F2FD' -draw 'circle 128,128 128,2' \
    -fill '#2196F3' -draw 'circle 128,100 128,56' \
    -draw 'ellipse 128,215 78,62 180,360' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,2' \) \
    -compose DstIn -composite "$out/user.png"

# Broken image: a grey card with a red cross.
$im -size 256x256 xc:none -fill '#ECEFF1' -stroke '#B0BEC5' -strokewidth 6 \
    -draw 'roundrectangle 8,8 248,248 24,24' \
    -stroke '#E53935' -strokewidth 16 -draw 'line 88,88 168,168' -draw 'line 168,88 88,168' \
    "$out/error.png"

# Placeholder while a cover loads: a grey card with three dots.
$im -size 256x256 xc:none -fill '#ECEFF1' -stroke '#CFD8DC' -strokewidth 6 \
    -draw 'roundrectangle 8,8 248,248 24,24' -stroke none -fill '#90A4AE' \
    -draw 'circle 80,128 80,110' -draw 'circle 128,128 128,110' -draw 'circle 176,128 176,110' \
    "$out/loading.png"

# Download arrow for row icons.
$im -size 128x128 xc:none -fill '#2196F3' \
    -draw 'rectangle 54,16 74,72' -draw 'polygon 30,64 98,64 64,104' \
    -draw 'rectangle 22,108 106,118' "$out/download.png"

# Register picture: the avatar's person on a light green disc with a "+" badge.
$im -size 256x256 xc:none -fill '#E8F5E9' -draw 'circle 128,128 128,2' \
    -fill '#2196F3' -draw 'circle 112,100 112,58' \
    -draw 'ellipse 112,215 74,62 180,360' \
    -fill white -draw 'circle 188,168 188,122' \
    -fill '#43A047' -draw 'circle 188,168 188,128' \
    -fill white -draw 'rectangle 180,146 196,190' -draw 'rectangle 166,160 210,176' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,2' \) \
    -compose DstIn -composite "$out/register.png"

# Clients page pictures.
# Desktop client: a monitor whose screen shows four blue panes, on a stand.
$im -size 256x256 xc:none -fill '#37474F' -draw 'roundrectangle 16,32 240,192 16,16' \
    -draw 'polygon 108,192 148,192 156,224 100,224' -draw 'roundrectangle 72,220 184,236 8,8' \
    -fill '#1E88E5' -draw 'rectangle 36,50 124,108' -draw 'rectangle 132,50 220,108' \
    -draw 'rectangle 36,116 124,174' -draw 'rectangle 132,116 220,174' "$out/windows.png"

# Notebook client: an open laptop with a light screen and a wider base.
$im -size 256x256 xc:none -fill '#78909C' -draw 'roundrectangle 40,48 216,180 12,12' \
    -fill '#E3F2FD' -draw 'rectangle 54,62 202,166' \
    -fill '#B0BEC5' -draw 'polygon 24,188 232,188 248,208 8,208' \
    -fill '#78909C' -draw 'rectangle 104,188 152,194' "$out/mac.png"

# Phone client: a dark phone with a green screen and a round home button.
$im -size 256x256 xc:none -fill '#263238' -draw 'roundrectangle 68,12 188,244 20,20' \
    -fill '#43A047' -draw 'rectangle 80,36 176,208' \
    -fill '#90A4AE' -draw 'circle 128,226 128,218' -draw 'roundrectangle 112,20 144,26 3,3' \
    -fill '#A5D6A7' -draw 'roundrectangle 96,60 160,76 6,6' -draw 'roundrectangle 96,88 160,104 6,6' \
    -draw 'roundrectangle 96,116 144,132 6,6' "$out/android.png"

# Web: a blue globe with white meridians and parallels (also the site row's icon).
$im -size 256x256 xc:none -fill '#1E88E5' -draw 'circle 128,128 128,12' \
    -fill none -stroke white -strokewidth 8 -draw 'ellipse 128,128 50,116 0,360' \
    -draw 'line 128,12 128,244' -draw 'line 12,128 244,128' \
    -draw 'line 30,72 226,72' -draw 'line 30,184 226,184' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,12' \) \
    -compose DstIn -composite "$out/web.png"

# About page section icons.
# Account: the avatar's person in orange on a light orange disc.
$im -size 256x256 xc:none -fill '#FFF3E0' -draw 'circle 128,128 128,2' \
    -fill '#FB8C00' -draw 'circle 128,100 128,56' \
    -draw 'ellipse 128,215 78,62 180,360' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,2' \) \
    -compose DstIn -composite "$out/user2.png"

# Clearing data: a red trash can with a lid and three slots.
$im -size 256x256 xc:none -fill '#E53935' -draw 'roundrectangle 100,20 156,44 8,8' \
    -draw 'roundrectangle 36,40 220,64 8,8' -draw 'polygon 52,76 204,76 188,240 68,240' \
    -fill '#FFCDD2' -draw 'roundrectangle 84,100 100,212 6,6' -draw 'roundrectangle 120,100 136,212 6,6' \
    -draw 'roundrectangle 156,100 172,212 6,6' "$out/clear.png"

# Guide: an open book, two teal pages with lines.
$im -size 256x256 xc:none -fill '#00897B' -draw 'polygon 8,60 128,80 248,60 248,212 128,232 8,212' \
    -fill '#E0F2F1' -draw 'polygon 20,52 120,70 120,216 20,198' -draw 'polygon 136,70 236,52 236,198 136,216' \
    -stroke '#80CBC4' -strokewidth 6 -draw 'line 36,90 104,102' -draw 'line 36,120 104,132' \
    -draw 'line 36,150 104,162' -draw 'line 152,102 220,90' -draw 'line 152,132 220,120' \
    -draw 'line 152,162 220,150' "$out/tutorial.png"

# Reviews: a purple speech bubble with three dots.
$im -size 256x256 xc:none -fill '#8E24AA' -draw 'roundrectangle 12,28 244,196 36,36' \
    -draw 'polygon 56,180 112,180 52,240' \
    -fill white -draw 'circle 76,112 76,94' -draw 'circle 128,112 128,94' -draw 'circle 180,112 180,94' \
    "$out/review.png"

# Settings: a grey gear, eight teeth around a ring with a round hole.
gear=()
for a in 0 45 90 135 180 225 270 315; do
    gear+=(-draw "translate 128,128 rotate $a roundrectangle -20,-122 20,-80 6,6")
done
$im -size 256x256 xc:none -fill '#546E7A' "${gear[@]}" -draw 'circle 128,128 128,34' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,92' \) \
    -compose DstOut -composite "$out/setting.png"

# Application icon: rendered from the hand-written SVG in packaging/ to the installed
# hicolor sizes, and a 256 px copy for the window icon.
pkg=$(cd "$(dirname "$0")/../packaging" && pwd)
id=io.github.vidrake.Vidrake
for size in 48 64 128 256 512; do
    mkdir -p "$pkg/icons/${size}x${size}"
    $im -background none -density $((72 * size / 128)) "$pkg/$id.svg" -resize "${size}x${size}" \
        -depth 8 "$pkg/icons/${size}x${size}/$id.png"
done
cp "$pkg/icons/256x256/$id.png" "$out/app.png"
