#!/usr/bin/env bash
# Renders the application icon's PNG sizes from data/icons/sarvento.svg (needs rsvg-convert, Debian's
# librsvg2-bin). The PNGs are kept in the repository so that a build needs no SVG renderer: run this after
# changing the SVG and commit the result.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" sarvento.svg -o "sarvento-$size.png"
done
