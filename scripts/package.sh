#!/usr/bin/env bash
# Builds the Debian package of Trellow (optimised build, no tests) and checks
# it with lintian: build/package/trellow_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}" "${TRELLOW_PACKAGE_PACKAGES[@]}"
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
(cd build/package && cpack -G DEB -B "$PWD" >/dev/null)
deb=$(ls build/package/trellow_*.deb)
echo "== lintian $deb"
# lintian warns when run as root; that warning is not about the package.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "$deb"
