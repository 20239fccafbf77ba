#!/usr/bin/env bash
# Sets up, builds and starts Trellow: the desktop application when a display
# is available (DISPLAY or WAYLAND_DISPLAY), otherwise the terminal companion
# trellow-cli, which gets this script's arguments (see trellow-cli --help).
# Only the program that starts is built, not the tests or benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    target=trellow
    program=build/default/app/qt/trellow
else
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set); starting the terminal companion trellow-cli instead." >&2
    target=trellow-cli
    program=build/default/app/cli/trellow-cli
fi
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target "$target"
if [ "$target" = trellow ]; then
    exec "$program"
fi
exec "$program" "$@"
