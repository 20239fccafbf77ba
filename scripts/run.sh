#!/usr/bin/env bash
# Sets up, builds and starts Trellow: the desktop application when a display
# is available (DISPLAY or WAYLAND_DISPLAY), otherwise the terminal companion
# trellow-cli, which gets this script's arguments (see trellow-cli --help).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

desktop=build/default/app/qt/trellow
cli=build/default/app/cli/trellow-cli
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if [ -x "$desktop" ]; then
        exec "$desktop"
    fi
    echo "The desktop application is not built; starting the terminal companion trellow-cli instead." >&2
else
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set); starting the terminal companion trellow-cli instead." >&2
fi
exec "$cli" "$@"
