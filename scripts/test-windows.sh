#!/usr/bin/env bash
# Builds Trellow for Windows with MinGW-w64 and runs the Windows tests under
# Wine: the windows-x86 preset builds the shipped 32-bit Trellow.exe
# (compiled and linked only: 32-bit code does not run here), the windows-x64
# preset builds the 64-bit programs and runs every test of that build, the
# portable unit tests included, under wine64 on an Xvfb display of its own.
# Installs the Debian packages it is missing. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

TRELLOW_WINDOWS_PACKAGES=(cmake ninja-build googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine64 fonts-wine xvfb xauth xdotool)
trellow_need_packages "${TRELLOW_WINDOWS_PACKAGES[@]}"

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
export WINEPREFIX="$PWD/build/windows-x64/wineprefix"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver

# An X display of our own: Xvfb picks a free display number and reports it.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
    [ -s "$displayfile" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "Xvfb reported no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"

# The prefix is made once per build folder. One server serves every test,
# and Wine's background processes (services, the desktop) start here: if a
# test started them, they would keep that test's output open, and ctest
# would wait for them.
scripts/wine-run.sh --prepare
# A server left from an earlier run may serve a display that is gone.
timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p
timeout 120 /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
ctest --preset windows-x64 -j "$jobs"
