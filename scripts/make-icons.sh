#!/usr/bin/env bash
# Regenerates the PNG application icons from res/icons/trellow.svg. The PNGs
# are committed, so the build does not need this; run it after editing the
# SVG. Installs librsvg2-bin (rsvg-convert) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
if ! command -v rsvg-convert >/dev/null; then
    trellow_need_packages librsvg2-bin
fi

for size in 16 24 32 48 256; do
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
        --output "res/icons/trellow-${size}.png" res/icons/trellow.svg
    echo "res/icons/trellow-${size}.png"
done
