#!/usr/bin/env bash
# Draws brenvo_logo.png (500 x 114, RGBA, transparent background) from scratch.
# The output is byte-for-byte repeatable: no time stamps or other metadata go into the file.
set -euo pipefail
cd "$(dirname "$0")"

sans_bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

convert -size 500x114 xc:none \
    -fill '#f2a93b' -draw 'circle 57,57 57,7' \
    -fill '#3b2a22' -draw 'circle 57,57 57,15' \
    -fill '#f2a93b' -draw 'roundrectangle 33,46 81,78 6,6' \
    -fill '#3b2a22' -draw 'circle 45,62 45,57' -draw 'circle 69,62 69,57' \
    -fill '#4cc38a' -draw 'circle 45,40 45,36' -draw 'circle 69,40 69,36' \
    -font "$sans_bold" -pointsize 64 -fill '#f2f2f2' -annotate +124+76 'Brenvo' \
    -font "$sans" -pointsize 15 -fill '#9ea3aa' -annotate +128+102 'FOOT CONTROLLERS FOR PLAYERS' \
    -define png:color-type=6 -define png:bit-depth=8 \
    -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt,bKGD,gAMA,cHRM \
    -strip PNG32:brenvo_logo.png
