#!/usr/bin/env python3
"""Whole-process cost of watching this machine, as a user pays it.

For the machine as it is, and again with extra idle processes started (and
ended) by this script, measures:
  - the CPU time of `trellow-cli --quiet` over a run at the default period,
    as a share of one core, from the kernel's accounting of the child, and
    beside it, at the same time, that of poll_floor, which only lists /proc
    and reads every exe link at the same period;
  - one Trellow snapshot as a whole program against `ps -e -o pid=,comm=`
    and `ps -e -o pid=,args=`, with hyperfine;
  - the in-process snapshot beside the floor loop (process_snapshot_bench).

Run it from the source folder after a Release build with benchmarks:
    cmake --preset release
    cmake --build --preset release
    python3 bench/monitor_cost.py
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def count_processes():
    """(all ids in /proc, ids with a readable exe link, that is user space)."""
    ids = [name for name in os.listdir("/proc") if name.isdigit()]
    with_path = 0
    for pid in ids:
        try:
            os.readlink(f"/proc/{pid}/exe")
            with_path += 1
        except OSError:
            pass
    return len(ids), with_path


class IdleProcesses:
    """n `cat` processes blocked reading one pipe. Closing the pipe's write
    end ends them all, and the kernel closes it if this script dies, so none
    is left behind."""

    def __init__(self, count):
        self.children = []
        read_end, self.write_end = os.pipe()
        try:
            for _ in range(count):
                self.children.append(
                    subprocess.Popen(["cat"], stdin=read_end, stdout=subprocess.DEVNULL))
        finally:
            os.close(read_end)

    def end(self):
        os.close(self.write_end)
        for child in self.children:
            child.wait()


def cpu_seconds(commands, **popen_args):
    """Runs the commands side by side (popen_args go to each Popen, e.g. the
    user to run as); the CPU seconds (user, system) of each."""
    children = [subprocess.Popen(command, stdout=subprocess.DEVNULL, **popen_args)
                for command in commands]
    usage = {}
    for child in children:
        _, status, usage[child.pid] = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{child.args[0]} exited with {child.returncode}")
    return [(usage[c.pid].ru_utime, usage[c.pid].ru_stime) for c in children]


def hyperfine(commands, runs):
    """Mean wall, user and system seconds of each command, in order."""
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        run = subprocess.run(["hyperfine", "--shell=none", "--warmup", "10", "--runs", str(runs),
                              "--style", "none", "--export-json", export.name] + commands,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"hyperfine failed: {run.stderr}")
        results = json.load(open(export.name))["results"]
    return [(r["mean"], r["user"], r["system"]) for r in results]


def snapshot_beside_floor(bench):
    out = subprocess.run([bench, "--benchmark_filter=BM_SnapshotBesideFloor$",
                          "--benchmark_format=json", "--benchmark_min_time=2"],
                         check=True, capture_output=True, text=True).stdout
    counters = json.loads(out)["benchmarks"][0]
    return counters["snapshot_us"], counters["floor_us"], counters["ratio"]


def measure(args, label):
    total, with_path = count_processes()
    print(f"\n### {label}: {total} ids in /proc, {with_path} with an executable path\n")
    print("| Figure | Value | Ratio |")
    print("|---|---|---|")

    monitors = cpu_seconds([[args.cli, "--quiet", "--duration", str(args.seconds)],
                            [args.floor, str(args.seconds), "250"]])
    floor_cpu = sum(monitors[1])
    for name, (user, system) in zip(["trellow-cli --quiet", "poll_floor"], monitors):
        print(f"| `{name}`, {args.seconds:g} s at 250 ms | "
              f"{user + system:.3f} s CPU (user {user:.3f}, system {system:.3f}) | "
              f"{100.0 * (user + system) / args.seconds:.2f}% of one core, "
              f"{(user + system) / floor_cpu:.2f} x poll_floor |")

    commands = [args.snapshot, "ps -e -o pid=,comm=", "ps -e -o pid=,args="]
    results = hyperfine(commands, args.runs)
    own_wall, own_user, own_system = results[0]
    for command, (wall, user, system) in zip(commands, results):
        print(f"| `{os.path.basename(command.split()[0])}"
              f"{command[len(command.split()[0]):]}` whole process | "
              f"{wall * 1e3:.2f} ms wall, {(user + system) * 1e3:.2f} ms CPU | "
              f"{wall / own_wall:.2f} x snapshot wall, "
              f"{(user + system) / (own_user + own_system):.2f} x snapshot CPU |")

    snapshot_us, floor_us, ratio = snapshot_beside_floor(args.bench)
    print(f"| In-process snapshot beside floor loop | snapshot {snapshot_us:.0f} us, "
          f"floor {floor_us:.0f} us | {ratio:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release", help="Release build folder")
    parser.add_argument("--seconds", type=float, default=30, help="length of a monitor run")
    parser.add_argument("--extra", type=int, default=2000, help="idle processes to add")
    parser.add_argument("--runs", type=int, default=200, help="hyperfine runs per command")
    args = parser.parse_args()
    args.cli = os.path.join(args.build, "app/cli/trellow-cli")
    args.snapshot = os.path.join(args.build, "bench/snapshot_print")
    args.floor = os.path.join(args.build, "bench/poll_floor")
    args.bench = os.path.join(args.build, "bench/process_snapshot_bench")
    for program in (args.cli, args.snapshot, args.floor, args.bench):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build {args.build} with benchmarks first")
    if shutil.which("hyperfine") is None:
        sys.exit("hyperfine is missing (apt-get install hyperfine)")

    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f}")
    measure(args, "This machine as it is")
    idle = IdleProcesses(args.extra)
    try:
        time.sleep(1)  # let the last ones reach their read
        measure(args, f"With {args.extra} extra idle processes")
    finally:
        idle.end()


if __name__ == "__main__":
    main()
