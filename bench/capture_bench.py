#!/usr/bin/env python3
"""How many short-lived processes a monitor records, how exactly, and at what CPU cost.

Spawns programs of known lifetimes (capture_spawn starting capture_child,
linked dynamically and statically, from a temporary folder and from a folder
put in the monitor's PATH, plus exec chains: one program replacing itself
with another under the same process id) while trellow-cli watches, and
reports for each monitor command, side by side:
  - per lifetime, the share of programs recorded under their name (the full
    path or the bare file name) and with their full path, and how late Start
    and End came: the arrival of the START or END line on the monitor's
    output (flushed as it happens) against the true fork and exit times. The
    time text of a line has whole seconds; the arrival time is the same
    instant measured in milliseconds;
  - the share of exec chains recorded under both names;
  - the monitor's CPU time as a share of one core: idle, while 100 programs
    a second start and end, and with extra idle processes beside poll_floor
    (the least a poll with executable paths costs);
  - as root, exec_event_compare: how the process connector and fanotify
    FAN_OPEN_EXEC each name programs that live 1 ms.
Run as root, it measures every monitor command as root and as `nobody`
(spawned programs run as the same user as the monitor).

From the source folder, after a Release build with benchmarks:
    python3 bench/capture_bench.py --build build/release
"""

import argparse
import os
import pwd
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from monitor_cost import IdleProcesses, cpu_seconds  # noqa: E402

LIFETIMES_MS = [1, 5, 20, 50, 100, 250, 1000]
CHAIN_MS = 150  # each of the two programs of a chain


class Programs:
    """The copies of capture_child under the names the monitor should record."""

    def __init__(self, build):
        self.root = tempfile.mkdtemp(prefix="trellow-capture-")
        self.path_folder = os.path.join(self.root, "bin")
        os.mkdir(self.path_folder)
        for folder in (self.root, self.path_folder):
            os.chmod(folder, 0o755)
        dynamic = os.path.join(build, "bench/capture_child_dynamic")
        static = os.path.join(build, "bench/capture_child_static")
        self.kinds = {}  # (linking, place) -> path
        for linking, source in (("dynamic", dynamic), ("static", static)):
            for place, folder in (("tmp", self.root), ("PATH", self.path_folder)):
                name = f"cap_{linking[:3]}_{place.lower()}"
                self.kinds[(linking, place)] = self.copy(source, folder, name)
        self.chain = (self.copy(dynamic, self.root, "cap_chain_a"),
                      self.copy(dynamic, self.root, "cap_chain_b"))

    @staticmethod
    def copy(source, folder, name):
        target = os.path.join(folder, name)
        shutil.copy(source, target)
        os.chmod(target, 0o755)
        return target

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def capture_plan(programs, per_cell, rate, seed):
    """[(kind, lifetime, names, args)] in a shuffled order; names are the
    names the monitor should record, in order."""
    plan = []
    for lifetime in LIFETIMES_MS:
        for kind, path in programs.kinds.items():
            plan += [(kind, lifetime, [path], [path, str(lifetime)])] * per_cell
    first, second = programs.chain
    plan += [(("chain", ""), 2 * CHAIN_MS, [first, second],
              [first, str(CHAIN_MS), second, str(CHAIN_MS)])] * per_cell
    random.Random(seed).shuffle(plan)
    return plan, [i * 1000.0 / rate for i in range(len(plan))]


def plan_text(args_list, times_ms):
    return "".join(f"{at:.3f}\t" + "\t".join(args) + "\n" for at, args in zip(times_ms, args_list))


def run_as(user):
    """Popen arguments that run a child as user (None: as this process)."""
    if user is None:
        return {}
    entry = pwd.getpwnam(user)
    return {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}


class MonitorOutput:
    """Reads a running monitor's lines and notes when each arrived."""

    def __init__(self, process):
        self.lines = []  # (monotonic seconds, kind, pid, name)
        self.first_line = threading.Event()
        self.thread = threading.Thread(target=self.read, args=(process.stdout,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in stream:
            arrival = time.monotonic()
            fields = raw.rstrip(b"\n").split(b"\t")
            if len(fields) == 4 and fields[2].isdigit():
                self.lines.append((arrival, fields[1].decode(), int(fields[2]),
                                   fields[3].decode(errors="replace")))
            self.first_line.set()


def capture_run(args, programs, command, user):
    plan, times = capture_plan(programs, args.per_cell, args.rate, args.seed)
    env = dict(os.environ, PATH=programs.path_folder + os.pathsep + os.environ["PATH"])
    monitor = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=env, **run_as(user))
    output = MonitorOutput(monitor)
    if not output.first_line.wait(10):
        monitor.kill()
        sys.exit(f"{command[0]} printed nothing within 10 s")
    time.sleep(1)  # past the first poll's listing of what already runs
    spawn = subprocess.run([args.spawn], input=plan_text([p[3] for p in plan], times),
                           capture_output=True, text=True, check=True, **run_as(user))
    time.sleep(1.5)  # the ends of the last programs
    monitor.send_signal(signal.SIGTERM)
    monitor.wait()
    output.thread.join()

    by_pid = {}
    for line in output.lines:
        by_pid.setdefault(line[2], []).append(line)
    results = []
    for (kind, lifetime, names, _), row in zip(plan, spawn.stdout.splitlines()):
        pid, start_ns, end_ns = (int(field) for field in row.split("\t"))
        results.append(match(kind, lifetime, names, start_ns / 1e9, end_ns / 1e9,
                             by_pid.get(pid, [])))
    return results


def names_agree(recorded, path):
    base = os.path.basename(path)
    return recorded == path or recorded == base or recorded == base[:15]


def match(kind, lifetime, names, start, end, lines):
    """What the monitor made of one spawned program."""
    window = [line for line in lines if start <= line[0] <= end + 5]
    found = {"kind": kind, "lifetime": lifetime, "named": True, "full": True}
    for name in names:
        hit = next((i for i, line in enumerate(window)
                    if line[1] == "START" and names_agree(line[3], name)), None)
        if hit is None:
            found["named"] = found["full"] = False
            continue
        found["full"] = found["full"] and window[hit][3] == name
        if name == names[0]:
            found["start_ms"] = (window[hit][0] - start) * 1e3
        if name == names[-1]:
            ending = next((line for line in window[hit + 1:] if line[1] == "END"), None)
            if ending is not None:
                found["end_ms"] = (ending[0] - end) * 1e3
    return found


def spread(values):
    if not values:
        return "-"
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
    return f"{statistics.median(values):.0f} / {p95:.0f}"


def share(results, key):
    return f"{100.0 * sum(r[key] for r in results) / len(results):.1f}%" if results else "-"


def report_capture(columns):
    names = list(columns)
    head = "| Programs | " + " | ".join(names) + " |"
    rule = "|---|" + "---|" * len(names)
    print("\nRecorded under their name, and with their full path:\n")
    print(head)
    print(rule)
    groups = [(f"{lifetime} ms", lambda r, l=lifetime: r["kind"][0] != "chain"
               and r["lifetime"] == l) for lifetime in LIFETIMES_MS]
    groups += [(f"{linking}, {place}, all lifetimes",
                lambda r, k=(linking, place): r["kind"] == k)
               for linking in ("dynamic", "static") for place in ("tmp", "PATH")]
    for label, keep in groups:
        cells = []
        for name in names:
            chosen = [r for r in columns[name] if keep(r)]
            cells.append(f"{share(chosen, 'named')} / {share(chosen, 'full')}")
        print(f"| {label} | " + " | ".join(cells) + " |")
    chains = [" ".join([share([r for r in columns[n] if r["kind"][0] == "chain"], "named")])
              for n in names]
    print(f"| exec chain, both names ({CHAIN_MS} ms each) | " + " | ".join(chains) + " |")

    print("\nStart and End lateness of recorded programs, median / 95th percentile, ms:\n")
    print(head)
    print(rule)
    for lifetime in LIFETIMES_MS:
        cells = []
        for name in names:
            chosen = [r for r in columns[name] if r["named"] and r["lifetime"] == lifetime
                      and r["kind"][0] != "chain"]
            cells.append(f"{spread([r['start_ms'] for r in chosen])} ; "
                         f"{spread([r['end_ms'] for r in chosen if 'end_ms' in r])}")
        print(f"| {lifetime} ms: Start ; End | " + " | ".join(cells) + " |")


def busy_plan(programs, seconds, rate):
    path = programs.kinds[("dynamic", "tmp")]
    count = int(seconds * rate)
    return plan_text([[path, "1"]] * count, [i * 1000.0 / rate for i in range(count)])


def forks_since_boot():
    with open("/proc/stat") as stat:
        return next(int(line.split()[1]) for line in stat if line.startswith("processes "))


def cpu_runs(args, programs, command, user):
    """(idle, busy, with extra idle processes, floor with them) CPU shares,
    and the processes the rest of the machine started per second while the
    idle run went on (it is only as idle as the machine)."""
    quiet = command + ["--quiet", "--duration", str(args.seconds)]
    forks = forks_since_boot()
    idle = sum(cpu_seconds([quiet], **run_as(user))[0]) / args.seconds
    # The monitor started itself, and nothing else.
    machine_rate = (forks_since_boot() - forks - 1) / args.seconds
    spawner = subprocess.Popen([args.spawn], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               text=True, **run_as(user))
    spawner.stdin.write(busy_plan(programs, args.seconds, 100))
    spawner.stdin.close()
    busy = sum(cpu_seconds([quiet], **run_as(user))[0]) / args.seconds
    spawner.wait()
    extra = IdleProcesses(args.extra)
    try:
        time.sleep(1)
        crowded, floor = (sum(usage) / args.seconds for usage in cpu_seconds(
            [quiet, [args.floor, str(args.seconds), "250"]], **run_as(user)))
    finally:
        extra.end()
    return idle, busy, crowded, floor, machine_rate


def report_cpu(cpu, extra):
    names = list(cpu)
    print("\nMonitor CPU, % of one core:\n")
    print("| Load | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    rows = [("idle", lambda c: f"{100 * c[0]:.2f}%"),
            ("... processes started elsewhere on the machine meanwhile",
             lambda c: f"{c[4]:.1f}/s"),
            ("100 programs/s", lambda c: f"{100 * c[1]:.2f}%"),
            (f"{extra} extra idle processes", lambda c: f"{100 * c[2]:.2f}%"),
            ("... poll_floor beside it", lambda c: f"{100 * c[3]:.2f}%"),
            ("... monitor / poll_floor", lambda c: f"{c[2] / c[3]:.2f} x")]
    for label, cell in rows:
        print(f"| {label} | " + " | ".join(cell(cpu[n]) for n in names) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release", help="Release build folder")
    parser.add_argument("--monitor", action="append", metavar="NAME=ARGS",
                        help="a monitor to measure: a name, '=', and its command line with "
                        "{cli} for trellow-cli (default: poll={cli} --poll-only and "
                        "events={cli}); repeat for more")
    parser.add_argument("--per-cell", type=int, default=40,
                        help="programs per lifetime and kind (default 40)")
    parser.add_argument("--rate", type=float, default=50, help="programs started per second")
    parser.add_argument("--seconds", type=float, default=20, help="length of a CPU run")
    parser.add_argument("--extra", type=int, default=2000, help="extra idle processes")
    parser.add_argument("--seed", type=int, default=12, help="seed of the plan's order")
    parser.add_argument("--no-cpu", action="store_true", help="measure the capture only")
    args = parser.parse_args()
    cli = os.path.join(args.build, "app/cli/trellow-cli")
    args.spawn = os.path.abspath(os.path.join(args.build, "bench/capture_spawn"))
    args.floor = os.path.abspath(os.path.join(args.build, "bench/poll_floor"))
    for program in (cli, args.spawn, args.floor):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build {args.build} with benchmarks first")
    monitors = {}
    for entry in args.monitor or ["poll={cli} --poll-only", "events={cli}"]:
        name, _, command = entry.partition("=")
        monitors[name] = command.replace("{cli}", os.path.abspath(cli)).split()
    users = [None, "nobody"] if os.geteuid() == 0 else [None]

    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f}, "
          f"{args.per_cell} programs per lifetime and kind at {args.rate:g}/s")
    programs = Programs(args.build)
    try:
        columns, cpu = {}, {}
        for user in users:
            for name, command in monitors.items():
                label = f"{name} ({user or pwd.getpwuid(os.geteuid()).pw_name})"
                columns[label] = capture_run(args, programs, command, user)
                if not args.no_cpu:
                    cpu[label] = cpu_runs(args, programs, command, user)
        report_capture(columns)
        if cpu:
            report_cpu(cpu, args.extra)
        if os.geteuid() == 0:
            compare = os.path.join(args.build, "bench/exec_event_compare")
            print("\nThe two root sources on programs of 1 ms (exec_event_compare):\n")
            print(subprocess.run([compare, programs.kinds[("dynamic", "tmp")],
                                  programs.kinds[("static", "tmp")], "500"],
                                 capture_output=True, text=True).stdout)
    finally:
        programs.remove()


if __name__ == "__main__":
    main()
