#!/usr/bin/env python3
"""How right the details of short-lived programs are, and what they cost.

Starts programs of known lifetimes, command lines and exit codes
(capture_child MS CODE, through capture_spawn, which is their parent) at a
steady rate while two trellow-cli run side by side over the same load
(--format jsonl, their details read back): the build under test and a
baseline (another trellow-cli binary, e.g. one built from the main branch;
one without details shows none). Reports, per lifetime, the share of
programs each recorded with the right parent, command line, user and (as
root) exit code, and both monitors' CPU as a share of one core, idle and
under the load, side by side. Run as
root it measures as root and then as `nobody` (the programs run as the
monitors' user).

    python3 bench/details_bench.py --build build/release \
        --baseline /path/to/baseline/trellow-cli

Either side takes arguments of its own: the eBPF source against the process
connector in one build, for instance, is

    python3 bench/details_bench.py --build build/release \
        --baseline build/release/app/cli/trellow-cli --baseline-args=--no-ebpf
"""

import argparse
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIFETIMES_MS = [1, 5, 20, 50, 250]


def run_as(user):
    if user is None:
        return {}
    entry = pwd.getpwnam(user)
    return {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}


def wait_usage(process):
    _, status, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime


def accuracy(path, plan, pids, child, spawn_pid, uid):
    """Per lifetime: [programs, recorded, parent, command line, user, exit code right]."""
    events = {}
    with open(path, "rb") as f:
        for line in f:
            event = json.loads(line)
            events.setdefault(event["pid"], []).append(event)
    os.unlink(path)
    rows = {ms: [0, 0, 0, 0, 0, 0] for ms in LIFETIMES_MS}
    for (at, argv), pid in zip(plan, pids):
        cell = rows[int(argv[1])]
        cell[0] += 1
        mine = [e for e in events.get(pid, []) if e["name"] == child]
        start = next((e for e in mine if e["event"] == "START"), None)
        end = next((e for e in mine if e["event"] == "END"), None)
        if start is None:
            continue
        cell[1] += 1
        cell[2] += start.get("ppid") == spawn_pid
        cell[3] += start.get("args") == argv
        cell[4] += start.get("uid") == uid
        cell[5] += end is not None and end.get("exit_code") == int(argv[2])
    return rows


def measure(args, child, user):
    name = user or "root"
    plan = []
    count = int(args.rate * args.seconds)
    for i in range(count):
        ms = LIFETIMES_MS[i % len(LIFETIMES_MS)]
        plan.append((1000.0 * i / args.rate, [child, str(ms), str(i % 7)]))
    text = "".join(f"{at:.3f}\t" + "\t".join(a) + "\n" for at, a in plan)

    outs = [tempfile.NamedTemporaryFile(prefix="trellow-details-", suffix=".jsonl", delete=False)
            for _ in range(2)]
    monitors = []
    for command, out in zip(commands(args), outs):
        os.chmod(out.name, 0o666)
        monitors.append(subprocess.Popen(command + ["--format", "jsonl", "--new-only"], stdout=out,
                                         stderr=subprocess.DEVNULL, **run_as(user)))
    time.sleep(1.5)  # past the first poll
    started = time.monotonic()
    spawn = subprocess.Popen([args.spawn], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, **run_as(user))
    results, _ = spawn.communicate(text)
    time.sleep(1.5)  # the ends of the last programs
    busy_seconds = time.monotonic() - started
    for monitor in monitors:
        monitor.send_signal(signal.SIGTERM)
    busy = [wait_usage(m) / busy_seconds for m in monitors]

    pids = [int(line.split("\t")[0]) for line in results.splitlines()]
    uid = pwd.getpwnam(user).pw_uid if user else 0
    print(f"\n### As {name}: {count} programs at {args.rate:g}/s\n")
    print("Each cell: under test / baseline.\n")
    print("| Lifetime | recorded | parent right | command line right | user right "
          "| exit code right |")
    print("|---|---|---|---|---|---|")
    tables = [accuracy(out.name, plan, pids, child, spawn.pid, uid) for out in outs]
    for ms in LIFETIMES_MS:
        cells = []
        for k in range(1, 6):
            cells.append(" / ".join(f"{100.0 * t[ms][k] / t[ms][0]:.1f}%" for t in tables))
        print(f"| {ms} ms | " + " | ".join(cells) + " |")

    idle_monitors = [subprocess.Popen(command + ["--quiet", "--duration", str(args.idle)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      **run_as(user)) for command in commands(args)]
    idle = [wait_usage(m) / args.idle for m in idle_monitors]
    print(f"\nCPU, % of one core, side by side ({os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.2f}):\n")
    print("| Load | with details | baseline | difference |")
    print("|---|---|---|---|")
    for label, pair in ((f"idle, {args.idle:g} s", idle),
                        (f"{args.rate:g} programs/s, {busy_seconds:.1f} s", busy)):
        print(f"| {label} | {100 * pair[0]:.2f}% | {100 * pair[1]:.2f}% "
              f"| {100 * (pair[0] - pair[1]):+.2f}% |")


def commands(args):
    """The command lines under test and of the baseline, without the output options."""
    return ([args.cli] + args.args.split(), [args.baseline] + args.baseline_args.split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release", help="Release build folder")
    parser.add_argument("--baseline", required=True, help="a trellow-cli without details")
    parser.add_argument("--args", default="", help="more arguments of the build under test")
    parser.add_argument("--baseline-args", default="", help="more arguments of the baseline")
    parser.add_argument("--rate", type=float, default=200, help="programs started per second")
    parser.add_argument("--seconds", type=float, default=10, help="how long programs start")
    parser.add_argument("--idle", type=float, default=20, help="length of the idle run")
    args = parser.parse_args()
    args.cli = os.path.abspath(os.path.join(args.build, "app/cli/trellow-cli"))
    args.spawn = os.path.abspath(os.path.join(args.build, "bench/capture_spawn"))
    source = os.path.join(args.build, "bench/capture_child_dynamic")
    folder = tempfile.mkdtemp(prefix="trellow-details-bench-")
    os.chmod(folder, 0o755)
    try:
        child = os.path.join(folder, "details-child")
        shutil.copyfile(source, child)
        os.chmod(child, 0o755)
        for cli in (args.cli, args.baseline):
            if not os.access(cli, os.X_OK):
                sys.exit(f"{cli} is missing")
        measure(args, child, None)
        if os.geteuid() == 0:
            measure(args, child, "nobody")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
