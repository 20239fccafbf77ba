#!/usr/bin/env bash
# Measures what the waits behind exact ends cost on Windows, under wine64:
# bench/win32/process_waits_bench.exe with PROCESSES helper processes watched
# WAITS_PER_PROCESS times each, against the same processes unwatched. Its
# resident memory and Linux threads are sampled from outside while it idles.
# Usage: scripts/bench-windows.sh [PROCESSES [WAITS_PER_PROCESS]]   (200 10)
# scripts/bench-windows.sh details [PROCESSES [ROUNDS]] (100 6) measures
# instead what reading each new row's details costs a poll:
# bench/win32/details_source_bench.exe.
# scripts/bench-windows.sh list [ROWS [ROUNDS]] (100000 5) measures the main
# window's list over ROWS rows: a filter typed into the find bar, a header
# clicked, polls in the order kept and sorted (bench/win32/history_list_bench.exe).
# Each Wine process takes some 7 MiB: mind the machine's memory before
# raising PROCESSES.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine-session.sh
trellow_need_packages "${TRELLOW_WINDOWS_PACKAGES[@]}"
if [ "${1:-}" = list ]; then
    cmake --preset windows-x64 >/dev/null
    cmake --build --preset windows-x64 --target history_list_bench
    trellow_start_wine_session "$PWD/build/windows-x64/wineprefix"
    scripts/wine-run.sh build/windows-x64/bench/win32/history_list_bench.exe "${2:-100000}" \
        "${3:-5}"
    exit
fi
if [ "${1:-}" = details ]; then
    cmake --preset windows-x64 >/dev/null
    cmake --build --preset windows-x64 --target details_source_bench trellow_test_child
    trellow_start_wine_session "$PWD/build/windows-x64/wineprefix"
    helper="Z:$(echo "$PWD/build/windows-x64/tests/win32/trellow_test_child.exe" | tr / '\\')"
    scripts/wine-run.sh build/windows-x64/bench/win32/details_source_bench.exe "$helper" \
        "${2:-100}" "${3:-6}"
    exit
fi
processes=${1:-200}
per_process=${2:-10}

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target process_waits_bench trellow_test_child

trellow_start_wine_session "$PWD/build/windows-x64/wineprefix"
helper="Z:$(echo "$PWD/build/windows-x64/tests/win32/trellow_test_child.exe" | tr / '\\')"

run() {
    local log
    log=$(mktemp)
    scripts/wine-run.sh build/windows-x64/bench/win32/process_waits_bench.exe "$helper" \
        "$processes" "$1" 6000 >"$log" 2>&1 &
    local runner=$! pid=""
    # The benchmark's own Linux process, once it idles.
    for _ in $(seq 1 600); do
        if grep -q '^idle' "$log"; then
            pid=$(pgrep -f 'process_waits_bench.exe' | while read -r p; do
                if [ "$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -c "^WINEPREFIX=$WINEPREFIX$")" = 1 ] &&
                    grep -q 'process_waits_bench' "/proc/$p/cmdline" 2>/dev/null &&
                    ! grep -q 'wine-watch' "/proc/$p/cmdline"; then echo "$p"; fi
            done | head -n1)
            break
        fi
        sleep 0.2
    done
    sleep 1
    if [ -n "$pid" ]; then
        grep -E '^(VmRSS|Threads)' "/proc/$pid/status" | tr -s '\t ' ' ' | sed 's/^/  Linux /'
    fi
    wait "$runner" || true
    sed 's/^/  /' "$log"
    rm -f "$log"
}

echo "== $processes processes, none watched"
run 0
echo "== $processes processes, each watched $per_process times"
run "$per_process"
