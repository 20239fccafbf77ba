#!/usr/bin/env bash
# Takes a screenshot of the 64-bit Trellow.exe under wine64 at its first
# show (no settings kept from an earlier run), on an Xvfb display of its own,
# once its list shows rows. Installs the Debian packages it is missing and
# builds the program first.
#     scripts/screenshot-windows.sh         96 dpi on a 1280x800 screen:
#                                           docs/screenshot-windows.png
#     scripts/screenshot-windows.sh 192     192 dpi on a 2560x1600 screen:
#                                           docs/screenshot-windows-192dpi.png
#     scripts/screenshot-windows.sh 96 details
#                                           the same with the detail columns
#                                           Parent PID, User, Command line,
#                                           Exit and Duration shown (as the
#                                           header's menu leaves them):
#                                           docs/screenshot-windows-details.png
#     scripts/screenshot-windows.sh DPI find    the find bar open (Ctrl+F) with a
#                                           filter typed:
#                                           docs/screenshot-windows-find[-DPIdpi].png
#     scripts/screenshot-windows.sh DPI tree    the Process tree window (Ctrl+T):
#                                           docs/screenshot-windows-tree[-DPIdpi].png
# Each resolution has a Wine prefix of its own beside the tests' one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine-session.sh
trellow_need_packages cmake ninja-build googletest g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 wine64 fonts-wine xvfb xauth xdotool imagemagick python3

dpi=${1:-96}
case "$dpi" in
    96) screen=1280x800 output=docs/screenshot-windows.png ;;
    144) screen=1920x1200 output=docs/screenshot-windows-144dpi.png ;;
    192) screen=2560x1600 output=docs/screenshot-windows-192dpi.png ;;
    *) echo "usage: $0 [96|144|192] [details|find|tree]" >&2; exit 2 ;;
esac
# Bit n shows detail column n: Parent PID, User, Command line, Exit, Duration.
detail_columns=
if [ "${2:-}" = details ]; then
    detail_columns=31
    output=${output%.png}-details.png
    output=${output/-96dpi/}
fi
keys=
case "${2:-}" in
    find) keys=find output=docs/screenshot-windows-find.png ;;
    tree) keys=tree output=docs/screenshot-windows-tree.png ;;
esac
if [ -n "$keys" ] && [ "$dpi" != 96 ]; then
    output=${output%.png}-${dpi}dpi.png
fi

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target Trellow

trellow_start_wine_session "$PWD/build/windows-x64/wineprefix-screenshot-$dpi" "$screen"
wine64=/usr/lib/wine/wine64
"$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
"$wine64" reg delete 'HKCU\Software\Trellow' /f >/dev/null 2>&1 || true
if [ -n "$detail_columns" ]; then
    "$wine64" reg add 'HKCU\Software\Trellow' /v DetailColumns /t REG_DWORD \
        /d "$detail_columns" /f >/dev/null 2>&1
fi
scripts/wine-run.sh build/windows-x64/app/win32/Trellow.exe >/dev/null 2>&1 </dev/null &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true; trellow_end_wine_session' EXIT

window=
for _ in $(seq 1 150); do
    window=$(xdotool search --name '^Trellow' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the Trellow window did not appear" >&2; exit 1; }

# Rows are there once the upper part of the list, below its header (whose
# height follows the resolution), holds dark text pixels.
rows_top=$((60 * dpi / 96))
rows=no
for _ in $(seq 1 100); do
    # A window found before it is mapped cannot be read yet.
    if ! import -window "$window" "$output" 2>/dev/null; then
        sleep 0.2
        continue
    fi
    darkest=$(convert "$output" -gravity north -crop 60%x20%+0+$rows_top +repage -colorspace gray \
        -format '%[fx:minima]' info:)
    if awk -v v="$darkest" 'BEGIN { exit !(v < 0.3) }'; then
        rows=yes
        break
    fi
    sleep 0.2
done
[ "$rows" = yes ] || { echo "no rows appeared in the list" >&2; exit 1; }
if [ -n "$detail_columns" ]; then
    # A program that lives a second and exits with 3, so that rows end with
    # their exit codes and durations; its End is written when it exits,
    # the picture taken once the window has had a moment to paint it.
    "$wine64" cmd /c "ping -n 2 127.0.0.1 >nul & exit 3" >/dev/null 2>&1 </dev/null || true
    sleep 1
    import -window "$window" "$output"
fi
if [ "$keys" = find ]; then
    # Typed as a person would: the list has the focus at the first show.
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+f
    sleep 0.5
    xdotool type --delay 30 'exe:wine'
    sleep 1
    import -window "$window" "$output"
elif [ "$keys" = tree ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+t
    tree=
    for _ in $(seq 1 50); do
        tree=$(xdotool search --name '^Process tree' 2>/dev/null | head -n1 || true)
        [ -n "$tree" ] && break
        sleep 0.2
    done
    [ -n "$tree" ] || { echo "the Process tree window did not appear" >&2; exit 1; }
    sleep 1
    import -window "$tree" "$output"
fi
echo "$output"
