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
