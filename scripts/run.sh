#!/usr/bin/env bash
# Sets up, builds and starts Trellow.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "The Trellow application is not built yet."
