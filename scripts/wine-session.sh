# Source this file from the repository's root, then call:
#     trellow_start_wine_session PREFIX [SCREEN]
# Gives the scripts that run Windows programs under wine64 a session of their
# own: an Xvfb display (DISPLAY exported), the Wine prefix PREFIX (WINEPREFIX
# exported), made once by scripts/wine-run.sh, SCREEN (WIDTHxHEIGHT, 1024x768
# unless given) the display's size, and one Wine server with its
# background processes (services, the desktop) already started. Were they
# started by a program run later, they would keep that program's output open,
# and whoever waits for it (ctest) would wait for them too.
# trellow_end_wine_session stops it all; the EXIT trap calls it, and a script
# that sets a trap of its own calls it there.
TRELLOW_WINESERVER=/usr/lib/wine/wineserver

trellow_end_wine_session() {
    timeout 30 "$TRELLOW_WINESERVER" -k >/dev/null 2>&1 || true
    if [ -n "${trellow_xvfb_pid:-}" ]; then
        kill "$trellow_xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "${trellow_displayfile:-}" ]; then
        rm -f "$trellow_displayfile"
    fi
}

trellow_start_wine_session() {
    export WINEPREFIX="$1"
    # Wine's errors stay on for scripts/wine-watch.py, its fixme notes off.
    export WINEDEBUG=fixme-all

    # Xvfb picks a free display number and reports it.
    trellow_displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${2:-1024x768}x24" -nolisten tcp 3>"$trellow_displayfile" >/dev/null 2>&1 &
    trellow_xvfb_pid=$!
    trap trellow_end_wine_session EXIT
    for _ in $(seq 1 100); do
        [ -s "$trellow_displayfile" ] && break
        kill -0 "$trellow_xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
    [ -s "$trellow_displayfile" ] || { echo "Xvfb reported no display" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$trellow_displayfile")"

    scripts/wine-run.sh --prepare
    # A server left from an earlier run may serve a display that is gone.
    timeout 30 "$TRELLOW_WINESERVER" -k >/dev/null 2>&1 || true
    "$TRELLOW_WINESERVER" -p
    timeout 120 /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
    trellow_wait_wine_ready
}

# wineboot returns while the services and the desktop it started are still
# coming up. Ready means: a console program runs and prints, and the prefix's
# settings read back, so the first test meets a server that has finished
# starting. Tried until a deadline; a prefix that never gets there ends the
# script with Wine's own messages.
trellow_wait_wine_ready() {
    local deadline=$((SECONDS + 120)) answer=""
    while [ $SECONDS -lt $deadline ]; do
        answer=$(timeout 60 /usr/lib/wine/wine64 reg query 'HKCU\Software\Wine\X11 Driver' \
            /v Managed 2>&1 </dev/null || true)
        if printf '%s\n' "$answer" | grep -q 'Managed.*REG_SZ.*N'; then
            return 0
        fi
        sleep 0.5
    done
    echo "The Wine prefix $WINEPREFIX did not get ready; Wine said:" >&2
    printf '%s\n' "$answer" >&2
    exit 1
}
