#!/bin/sh
# Regenerates base/os/osfont_tables.inc. Run by hand, never by the build:
#   apt-get install fonts-dejavu-core libfreetype-dev g++ pkg-config
#   base/os/osfont/generate.sh
# Font: DejaVu Sans 2.37 (Debian fonts-dejavu-core), Bitstream Vera licence
# with DejaVu's public-domain changes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
font=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O1 -o "$tmp/generate" "$here/generate.cpp" $(pkg-config --cflags --libs freetype2)
"$tmp/generate" "$font" > "$tmp/out.inc"
mv "$tmp/out.inc" "$here/../osfont_tables.inc"
