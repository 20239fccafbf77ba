#!/usr/bin/env bash
# Regenerates res/trellow.ico, the Windows application icon, from
# res/icons/trellow.svg: 48, 32, 24 and 16 pixels at 4 and at 8 bits per
# pixel, a 256-pixel PNG, and 48, 32, 24 and 16 pixels at 32 bits per pixel.
# The .ico is committed, so the build does not need this; run it after
# editing the SVG. Installs librsvg2-bin (rsvg-convert) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
if ! command -v rsvg-convert >/dev/null; then
    trellow_need_packages librsvg2-bin
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
        --output "$work/$size.png" res/icons/trellow.svg
done
python3 scripts/make-ico.py res/trellow.ico "$work"
echo "res/trellow.ico"
