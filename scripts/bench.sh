#!/usr/bin/env bash
# Builds the Release programs and runs every benchmark, then the
# whole-process measurements of bench/monitor_cost.py (its arguments are
# this script's) and the capture of short-lived programs of
# bench/capture_bench.py. docs/PERFORMANCE.md lists what each figure means.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}" hyperfine procps forkstat xvfb

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

for bench in csv_save_bench csv_autosave_bench process_snapshot_bench history_model_bench; do
    echo "== $bench"
    "build/release/bench/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done

echo "== details_store_bench"
build/release/bench/details_store_bench

echo "== Whole processes (bench/monitor_cost.py)"
python3 bench/monitor_cost.py --build build/release "$@"

echo "== Capture of short-lived programs (bench/capture_bench.py)"
python3 bench/capture_bench.py --build build/release --window
