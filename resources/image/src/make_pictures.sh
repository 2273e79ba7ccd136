#!/bin/sh
# Regenerates the raster pictures of resources/image from the drawings in this folder.
# Needs Qt 5 Svg development files and ImageMagick; run from anywhere.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -fPIC "$here/render_icons.cpp" -o "$work/render" \
    $(pkg-config --cflags --libs Qt5Svg Qt5Gui Qt5Core)
export QT_QPA_PLATFORM=offscreen
r() { "$work/render" "$here/$1.svg" "$2" "$3" "$4" "${5:-0}"; }
cd "$out"
r warn 0.png 32 32
r check 1.png 32 32
r refresh_hover u1.png 40 40
r refresh u2.png 40 40
r slave_online slave.png 64 64
r slave_dup slave_un.png 64 64
r slave_nostation slave_undef.png 64 64
r slave_offline slave_off.png 64 64
r slave_initial unslave.png 64 64
r csvset csvSet.png 64 64
r lamp_on LON.png 50 36
r lamp_off LOFF.png 50 36
r abnormal abnormal.png 64 64
r online online.png 36 36
r force force.png 64 64
r uforce uforce.png 64 64
r set set.png 64 64
r Configure Configure.png 64 64
r save save.png 64 64
r bit bit.png 64 64
r Byte Byte.png 64 64
r logo "$work/logo.png" 581 211
convert "$work/logo.png" -quality 90 1.webp
i=0
while [ $i -lt 12 ]; do
    r spinner "$work/spin_$(printf %02d $i).png" 48 48 $((i * 30))
    i=$((i + 1))
done
convert -delay 8 -loop 0 -dispose background "$work"/spin_*.png loading.gif
