#!/usr/bin/env bash
# Builds Trellow for Windows with MinGW-w64 and runs the Windows tests under
# Wine: the windows-x86 preset builds the shipped 32-bit Trellow.exe
# (compiled and linked only: 32-bit code does not run here), the windows-x64
# preset builds the 64-bit programs and runs every test of that build, the
# portable unit tests included, under wine64 on an Xvfb display of its own,
# then makes the Windows packages (scripts/package-windows.sh) and installs
# and uninstalls the x64 one under wine64.
# Installs the Debian packages it is missing. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine-session.sh

trellow_need_packages "${TRELLOW_WINDOWS_PACKAGES[@]}" "${TRELLOW_WINDOWS_PACKAGING_PACKAGES[@]}"

jobs=$(nproc)

echo "== Windows 32-bit build (the shipped Trellow.exe)"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs"
exe32=build/windows-x86/app/win32/Trellow.exe
if ! i686-w64-mingw32-objdump -f "$exe32" | grep -q 'file format pei-i386'; then
    echo "$exe32 is not a 32-bit Windows program" >&2
    exit 1
fi
if ! grep -q 'processorArchitecture="x86"' "$exe32"; then
    echo "$exe32 lacks the x86 manifest" >&2
    exit 1
fi

echo "== Windows 64-bit build with its tests"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$jobs"

echo "== Windows tests under wine64"
# One Wine server and display serve every test.
trellow_start_wine_session "$PWD/build/windows-x64/wineprefix"
ctest --preset windows-x64 -j "$jobs"

echo "== Windows packages: the x64 installer under wine64"
scripts/package-windows.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows-x64/CMakeCache.txt)
tests/winpackage/msi_install_test.sh "build/windows-package/Trellow-$version-x64.msi" \
    build/windows-x64/app/win32/Trellow.exe "$version"
