#!/usr/bin/env bash
# Takes the README's screenshots under a virtual X server (Xvfb):
#   docs/screenshot-main.png     the main window at its first size, once the
#                                first rows are in
#   docs/screenshot-about.png    the About box, opened with F1
#   docs/screenshot-resized.png  the window made larger, with the find bar
#                                (Ctrl+F) filtering the list
#   docs/screenshot-timeline.png the Timeline window (Ctrl+L) after a few
#                                seconds of short programs that end in
#                                different ways
#   docs/screenshot-tree.png     the Process tree (Ctrl+T), with processes
#                                started and ended while it is open
# Trellow runs with a settings folder of its own, so it opens at its default
# size and leaves the user's settings alone.
# Builds Trellow first when needed. TRELLOW_BUILD_DIR picks the build
# directory (default: the "default" preset's, build/default).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TRELLOW_BUILD_DIR:-build/default}

if [ "${1:-}" != "--inside-x" ]; then
    source scripts/deps.sh
    trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick
    if [ "$build_dir" = build/default ]; then
        cmake --preset default >/dev/null
    else
        cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build_dir" --target trellow
    export TRELLOW_BUILD_DIR=$build_dir
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" --inside-x
fi

# From here on inside the virtual X server.
settings_dir=$(mktemp -d)
XDG_CONFIG_HOME=$settings_dir XDG_STATE_HOME=$settings_dir "$build_dir/app/qt/trellow" &
pid=$!
stop_trellow() {
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    rm -rf "$settings_dir"
}
trap stop_trellow EXIT

# Waits for a window whose whole title matches a pattern and prints its id.
window_titled() {
    local id
    id=$(timeout 20 xdotool search --sync --name "^$1\$" | head -n 1) || true
    if [ -z "$id" ]; then
        echo "No window \"$1\" appeared within 20 s" >&2
        exit 1
    fi
    echo "$id"
}

# The title shows the counts once the first poll is in.
main=$(window_titled "Trellow( - .*)?")
# The first poll comes 250 ms after the window opens; give it a few.
sleep 2
mkdir -p docs
import -window "$main" docs/screenshot-main.png

xdotool windowfocus --sync "$main"
xdotool key F1
about=$(window_titled "About Trellow")
sleep 0.5  # let it paint
import -window "$about" docs/screenshot-about.png

xdotool key Escape
sleep 0.5

# Larger, with the find bar looking for the shells.
xdotool windowmove --sync "$main" 0 0
xdotool windowsize --sync "$main" 1000 600
xdotool windowfocus --sync "$main"
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 50 "sh"
sleep 1
import -window "$main" docs/screenshot-resized.png

# Hide the find bar.
xdotool key Escape
sleep 0.3

# Short programs that end well, fail, or are killed, some under a shell of
# their own, then the Timeline over them.
for i in $(seq 12); do
    case $((i % 4)) in
        0) sleep 0.$((i % 7 + 2)) ;;
        1) sh -c "sleep 0.$((i % 5 + 3)); exit 2" ;;
        2) sh -c "sleep 0.$((i % 6 + 1)); sleep 0.3" ;;
        3) timeout -s KILL 0.$((i % 4 + 4)) sleep 5 ;;
    esac &
    sleep 0.25
done
sleep 2
xdotool windowfocus --sync "$main"
xdotool key ctrl+l
timeline=$(window_titled "Timeline")
xdotool windowsize --sync "$timeline" 1000 560
sleep 1
import -window "$timeline" docs/screenshot-timeline.png
xdotool windowfocus --sync "$timeline"
xdotool key Escape
sleep 0.3

# The Process tree (Ctrl+T), open while new processes start under this
# script's shell and some end: they join the tree as they come.
xdotool windowfocus --sync "$main"
xdotool key ctrl+t
tree=$(window_titled "Process tree")
xdotool windowsize --sync "$tree" 900 500
for seconds in 1 1 30 30; do
    sleep "$seconds" &
done
sleep 2
import -window "$tree" docs/screenshot-tree.png
xdotool windowfocus --sync "$tree"
xdotool key Escape
sleep 0.3

# Close the main window, as a user would.
xdotool windowfocus --sync "$main"
xdotool key Escape
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "Trellow did not close on Esc" >&2
    exit 1
fi
echo "docs/screenshot-main.png docs/screenshot-about.png docs/screenshot-resized.png" \
    "docs/screenshot-timeline.png docs/screenshot-tree.png"
