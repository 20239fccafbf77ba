#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: the 64-bit Trellow.exe under wine64 on
# an Xvfb display of its own, once its list shows rows. Installs the Debian
# packages it is missing and builds the program first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages cmake ninja-build googletest g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 wine64 fonts-wine xvfb xauth xdotool imagemagick

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target Trellow

export WINEPREFIX="$PWD/build/windows-x64/wineprefix"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
output=docs/screenshot-windows.png

displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"

scripts/wine-run.sh --prepare
# A server left from an earlier run may serve a display that is gone.
timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p
timeout 120 /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
scripts/wine-run.sh build/windows-x64/app/win32/Trellow.exe >/dev/null 2>&1 </dev/null &
app_pid=$!

window=
for _ in $(seq 1 150); do
    window=$(xdotool search --name '^Trellow$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the Trellow window did not appear" >&2; exit 1; }

# Rows are there once the upper part of the list holds dark text pixels.
rows=no
for _ in $(seq 1 100); do
    import -window "$window" "$output"
    darkest=$(convert "$output" -gravity north -crop 60%x20%+0+60 +repage -colorspace gray \
        -format '%[fx:minima]' info:)
    if awk -v v="$darkest" 'BEGIN { exit !(v < 0.3) }'; then
        rows=yes
        break
    fi
    sleep 0.2
done
[ "$rows" = yes ] || { echo "no rows appeared in the list" >&2; exit 1; }
echo "$output"
