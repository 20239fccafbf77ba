#!/usr/bin/env bash
# Takes the README's screenshots under a virtual X server (Xvfb):
#   docs/screenshot-main.png     the main window at its first size, once the
#                                first rows are in
#   docs/screenshot-about.png    the About box, opened with F1
#   docs/screenshot-filter.png   the window made wide, the five detail
#                                columns turned on from the header's menu,
#                                and the find bar (Ctrl+F) showing the
#                                programs of a small job that failed after
#                                more than a second
#   docs/screenshot-timeline.png the Timeline window (Ctrl+L) on the job
#   docs/screenshot-tree.png     the Process tree (Ctrl+T) filtered to the
#                                job, which runs again while it is open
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
    exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" "$0" --inside-x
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

# A small job whose steps end in different ways (well, with a failure
# after more than a second, killed by a timeout), each step naming the job
# in its command line so that the pictures can pick it out of whatever
# else the machine runs.
job_dir=$(mktemp -d /tmp/nightly-XXXXXX)
trap 'stop_trellow; rm -rf "$job_dir"' EXIT
cat >"$job_dir/nightly-build" <<'EOF_JOB'
#!/bin/sh
dir=$(dirname "$0")
mkdir -p "$dir/src" && date >"$dir/src/stamp"
tar -cf "$dir/out.tar" -C "$dir" src
gzip -f "$dir/out.tar"
sh -c 'sleep 1.3; exit 3' nightly-tests &
sh -c 'timeout -s TERM 1.6 sleep 30; exit $?' nightly-fetch &
sh -c 'sleep 0.4; exit 1' nightly-lint &
sh -c 'sleep 1.1; true' nightly-docs &
sh -c 'sleep 1.2; ls "$1"; exit $?' nightly-upload "$dir/missing" 2>/dev/null &
wait
EOF_JOB
chmod +x "$job_dir/nightly-build"

# Wide, with every detail column and the find bar showing the programs
# that failed after more than a second.
xdotool windowmove --sync "$main" 0 0
xdotool windowsize --sync "$main" 1560 640
"$job_dir/nightly-build" &
job=$!
sleep 0.6
# The header's menu (a right click on the headings) turns on one detail
# column at a time: Parent PID, User, Command line, Exit, Duration.
for item in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main"
    xdotool mousemove --window "$main" 40 20 click 3
    sleep 0.4
    for _ in $(seq "$item"); do
        xdotool key Down
    done
    xdotool key Return
    sleep 0.3
done
wait "$job" || true
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 50 'exit:!0 dur:>1s'
sleep 1
import -window "$main" docs/screenshot-filter.png

# The Timeline (Ctrl+L) opens on the row the list is on: the job's.
xdotool key ctrl+a
xdotool type --delay 20 'args:nightly-build'
sleep 0.5
sleep 0.3
xdotool mousemove --window "$main" 300 37 click 1
sleep 0.3
xdotool key ctrl+l
timeline=$(window_titled "Timeline")
xdotool windowsize --sync "$timeline" 1000 560
sleep 1
import -window "$timeline" docs/screenshot-timeline.png
xdotool windowfocus --sync "$timeline"
xdotool key Escape
sleep 0.3

# The Process tree (Ctrl+T) filtered to the job, open while the job runs
# again: its processes join the tree as they start and end.
xdotool windowfocus --sync "$main"
xdotool key ctrl+t
tree=$(window_titled "Process tree")
xdotool windowsize --sync "$tree" 1100 500
xdotool windowfocus --sync "$tree"
xdotool mousemove --window "$tree" 200 20 click 1
xdotool type --delay 20 'nightly'
"$job_dir/nightly-build" &
job=$!
sleep 0.8
import -window "$tree" docs/screenshot-tree.png
wait "$job" || true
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
echo "docs/screenshot-main.png docs/screenshot-about.png docs/screenshot-filter.png" \
    "docs/screenshot-timeline.png docs/screenshot-tree.png"
