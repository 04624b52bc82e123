#!/usr/bin/env bash
# Renders banner.svg to banner.jpg (347x81, baseline JPEG, grayscale).
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick) and
# cjpeg (libjpeg-turbo-progs); scripts/install-deps.sh installs them.
# The JPEG must stay baseline: the program loads it through OLE/WIC,
# so no progressive or arithmetic coding.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src="$here/banner.svg"
out="$here/banner.jpg"
quality=${QUALITY:-85}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert --width 347 --height 81 --background-color white \
  --format png --output "$tmp/banner.png" "$src"
convert "$tmp/banner.png" -alpha off -colorspace Gray "pgm:$tmp/banner.pgm"
cjpeg -quality "$quality" -baseline -optimize -dct int \
  -outfile "$out" "$tmp/banner.pgm"

echo "wrote $out ($(stat -c %s "$out") bytes)"
