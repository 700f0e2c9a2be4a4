#!/usr/bin/env bash
# Writes the PCX files of picture_test with ImageMagick's convert (Debian package imagemagick),
# an encoder independent of the project's own, together with a binary PPM of each picture as
# convert itself sees it, to compare the decoded pixels with. Run it here; the output is kept
# in the repository, so the tests do not need convert.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
im=/usr/bin/convert

# 8 bits a pixel, one plane, the palette at the end: four quadrants of 8 x 8.
$im -size 16x16 xc:'#c81e1e' \
  -fill '#1eb432' -draw 'rectangle 8,0 15,7' \
  -fill '#2846d2' -draw 'rectangle 0,8 7,15' \
  -fill '#fafaf0' -draw 'rectangle 8,8 15,15' \
  -type Palette -depth 8 quadrants.ppm
# An odd width (rows padded to an even byte count) and many colours (indices of 0xC0 and
# above, which the run-length code must escape).
$im -size 5x13 gradient:'#ff0000-#0000ff' -rotate 90 -colors 200 -depth 8 odd-gradient.ppm
$im -seed 7 -size 48x20 plasma:fractal -colors 250 -depth 8 many.ppm
for p in quadrants odd-gradient many; do $im "$p.ppm" -type Palette "PCX:$p-8bit.pcx"; done

# 1 bit a pixel: convert writes it from a two-colour palette picture, with version byte 5,
# which is not among the recognised signatures. The same file with version byte 3 is.
# ImageMagick 6 sets a bit for a dark pixel, and its reader reads it back so; every other
# reader (ImageMagick 7 among them) takes a set bit as entry 1 of the header palette, here
# white. The reference is therefore the negative of the picture given to convert.
$im -size 13x3 xc:white -fill black -draw 'rectangle 0,0 6,2' -monochrome mono.gif
$im mono.gif -negate -depth 8 mono-read.ppm
$im mono.gif PCX:mono-1bit-v5.pcx
cp mono-1bit-v5.pcx mono-1bit-v3.pcx
printf '\003' | dd of=mono-1bit-v3.pcx bs=1 seek=1 conv=notrunc status=none
rm mono.gif
