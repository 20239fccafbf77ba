#!/usr/bin/env bash
# Runs a Windows program under wine64: the CMake emulator of the windows-x64
# build (ctest runs every test through it) and the screenshot script's
# launcher. Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]
#        scripts/wine-run.sh --prepare    (only makes the prefix)
#
# The Wine prefix is WINEPREFIX when set, otherwise "wineprefix" in the CMake
# build folder that holds the current directory (ctest runs each test from
# inside its build tree) or else the program, created on first use. Without
# a DISPLAY the program gets an Xvfb of its own through xvfb-run.
set -euo pipefail

wine64=/usr/lib/wine/wine64
# Wine's error messages on (scripts/wine-watch.py shows them when a program
# prints nothing), its fixme notes off.
export WINEDEBUG="${WINEDEBUG:-fixme-all}"
watch="$(cd "$(dirname "$0")" && pwd)/wine-watch.py"
# No Mono/Gecko installer prompts, no desktop menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"

# The CMake build folder that holds $1, or nothing.
build_folder_of() {
    local dir
    dir=$(cd "$1" 2>/dev/null && pwd) || return 0
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
        dir=$(dirname "$dir")
    done
    [ "$dir" != / ] && echo "$dir"
    return 0
}

if [ -z "${WINEPREFIX:-}" ]; then
    build=$(build_folder_of "$PWD")
    if [ -z "$build" ] && [ $# -gt 0 ]; then
        build=$(build_folder_of "$(dirname "$1")")
    fi
    if [ -z "$build" ]; then
        echo "wine-run.sh: set WINEPREFIX, or run a program of a build folder" >&2
        exit 2
    fi
    export WINEPREFIX="$build/wineprefix"
fi

# Creates the prefix once, also when ctest starts several tests at a time.
# Settings: a crashing program ends instead of waiting on Wine's crash
# dialog; windows are not left to a window manager (Xvfb has none, and Wine
# would wait for one whenever a window is hidden).
init_prefix() {
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.trellow-ready" ]; then
        timeout 300 "$wine64" wineboot -i >/dev/null 2>&1
        timeout 120 "$wine64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f >/dev/null 2>&1
        timeout 120 "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed \
            /t REG_SZ /d N /f >/dev/null 2>&1
        timeout 60 "${wine64%/*}/wineserver" -w || true
        touch "$WINEPREFIX/.trellow-ready"
    fi
    flock -u 9
    exec 9>&-
}
init_prefix
if [ "${1:-}" = "--prepare" ]; then
    exit 0
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" python3 "$watch" "$wine64" "$@"
fi
exec python3 "$watch" "$wine64" "$@"
