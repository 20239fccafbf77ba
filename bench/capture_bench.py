#!/usr/bin/env python3
"""How many short-lived processes a monitor records, how exactly, and at what CPU cost.

Spawns programs of known lifetimes (capture_spawn starting capture_child,
linked dynamically and statically, from a temporary folder, from a folder
put in the monitor's PATH and from a folder of /tmp made after the monitors
started, plus exec chains: one program replacing itself with another under
the same process id) while every monitor watches the same programs at the
same time, and reports for each monitor command, side by side:
  - per lifetime, the share of programs recorded under their name (the full
    path or the bare file name) and with their full path, and how late Start
    and End came: the arrival of the START or END line on the monitor's
    output (flushed as it happens) against the true fork and exit times. The
    time text of a line has whole seconds; the arrival time is the same
    instant measured in milliseconds;
  - the share of exec chains recorded under both names;
  - the monitor's CPU time as a share of one core, every monitor and the
    peer (forkstat, the process connector's events alone, as root) side by
    side in each load: idle, while 200 programs of 1 ms a second start and
    end, and with extra idle processes (root's) beside poll_floor (the least
    a poll with executable paths costs: each exe link, and stat where the
    link is refused);
  - with --window, the desktop window under Xvfb while 100 programs of 5 ms
    a second start and end, in event mode and with --poll-only, beside
    trellow-cli;
  - as root, exec_event_compare: how the process connector and fanotify
    FAN_OPEN_EXEC each name programs that live 1 ms.
Run as root, it measures every monitor command as root and as `nobody`
(spawned programs run as `nobody`, whose exe links both can read). The
machine's other work loads every figure alike: compare within a run.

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
from monitor_cost import IdleProcesses  # noqa: E402

LIFETIMES_MS = [1, 5, 20, 50, 100, 250, 1000]
ISOLATED_LIFETIMES_MS = [5, 20, 50]
CHAIN_MS = 150  # each of the two programs of a chain


class Programs:
    """The copies of capture_child under the names the monitor should record."""

    def __init__(self, build):
        self.root = tempfile.mkdtemp(prefix="trellow-capture-")
        self.path_folder = os.path.join(self.root, "bin")
        os.mkdir(self.path_folder)
        for folder in (self.root, self.path_folder):
            os.chmod(folder, 0o755)
        self.dynamic = os.path.join(build, "bench/capture_child_dynamic")
        self.static = os.path.join(build, "bench/capture_child_static")
        self.kinds = {}  # (linking, place) -> path
        for linking, source in (("dynamic", self.dynamic), ("static", self.static)):
            for place, folder in (("tmp", self.root), ("PATH", self.path_folder)):
                name = f"cap_{linking[:3]}_{place.lower()}"
                self.kinds[(linking, place)] = self.copy(source, folder, name)
        self.chain = (self.copy(self.dynamic, self.root, "cap_chain_a"),
                      self.copy(self.dynamic, self.root, "cap_chain_b"))
        self.new_folder = None

    def make_new_folder(self):
        """A folder of /tmp that no monitor saw made, with the programs and
        a static exec chain in it; the one of an earlier run goes."""
        if self.new_folder:
            shutil.rmtree(self.new_folder, ignore_errors=True)
        self.new_folder = tempfile.mkdtemp(prefix="trellow-new-", dir="/tmp")
        os.chmod(self.new_folder, 0o755)
        for linking, source in (("dynamic", self.dynamic), ("static", self.static)):
            self.kinds[(linking, "new")] = self.copy(source, self.new_folder,
                                                      f"cap_{linking[:3]}_new")
        self.static_chain = (self.copy(self.static, self.new_folder, "cap_schain_a"),
                             self.copy(self.static, self.new_folder, "cap_schain_b"))

    @staticmethod
    def copy(source, folder, name):
        target = os.path.join(folder, name)
        shutil.copy(source, target)
        os.chmod(target, 0o755)
        return target

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if self.new_folder:
            shutil.rmtree(self.new_folder, ignore_errors=True)


def capture_plan(programs, per_cell, rate, seed):
    """[(kind, lifetime, names, args)] in a shuffled order; names are the
    names the monitor should record, in order."""
    plan = []
    for lifetime in LIFETIMES_MS:
        for kind, path in programs.kinds.items():
            plan += [(kind, lifetime, [path], [path, str(lifetime)])] * per_cell
    for kind, (first, second) in ((("chain", "dynamic"), programs.chain),
                                  (("chain", "static, new"), programs.static_chain)):
        plan += [(kind, 2 * CHAIN_MS, [first, second],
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


def isolated_plan(programs, per_lifetime, pause_ms, seed):
    """Static programs of the new folder, which open nothing a monitor
    watches, each alone after pause_ms without any other start: what a
    monitor that samples the last allocated id slowly on a quiet machine
    makes of a short program there. Same form as capture_plan."""
    path = programs.kinds[("static", "new")]
    plan = [(("static", "new"), lifetime, [path], [path, str(lifetime)])
            for lifetime in ISOLATED_LIFETIMES_MS] * per_lifetime
    random.Random(seed).shuffle(plan)
    return plan, [(i + 1) * pause_ms for i in range(len(plan))]


def capture_run(args, programs, monitors, spawn_user, make_plan=None):
    """Every monitor watches the same plan at once (make_plan(programs), by
    default capture_plan's); {label: results}."""
    env = dict(os.environ, PATH=programs.path_folder + os.pathsep + os.environ["PATH"])
    running = {}
    for label, (command, user) in monitors.items():
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=env, **run_as(user))
        running[label] = (process, MonitorOutput(process))
    for label, (process, output) in running.items():
        if not output.first_line.wait(10):
            process.kill()
            sys.exit(f"{label} printed nothing within 10 s")
    time.sleep(1)  # past the first poll's listing of what already runs
    programs.make_new_folder()
    plan, times = make_plan(programs) if make_plan else capture_plan(
        programs, args.per_cell, args.rate, args.seed)
    spawn = subprocess.run([args.spawn], input=plan_text([p[3] for p in plan], times),
                           capture_output=True, text=True, check=True, **run_as(spawn_user))
    time.sleep(1.5)  # the ends of the last programs
    columns = {}
    for label, (process, output) in running.items():
        process.send_signal(signal.SIGTERM)
        process.wait()
        output.thread.join()
        by_pid = {}
        for line in output.lines:
            by_pid.setdefault(line[2], []).append(line)
        results = []
        for (kind, lifetime, names, _), row in zip(plan, spawn.stdout.splitlines()):
            pid, start_ns, end_ns = (int(field) for field in row.split("\t"))
            results.append(match(kind, lifetime, names, start_ns / 1e9, end_ns / 1e9,
                                 by_pid.get(pid, [])))
        columns[label] = results
    return columns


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
               for linking in ("dynamic", "static") for place in ("tmp", "PATH", "new")]
    groups += [(f"static, new folder, living >= {lifetime} ms",
                lambda r, l=lifetime: r["kind"] == ("static", "new") and r["lifetime"] >= l)
               for lifetime in (5, 20)]
    groups += [(f"every kind, living >= {lifetime} ms",
                lambda r, l=lifetime: r["kind"][0] != "chain" and r["lifetime"] >= l)
               for lifetime in (5, 20)]
    for label, keep in groups:
        cells = []
        for name in names:
            chosen = [r for r in columns[name] if keep(r)]
            cells.append(f"{share(chosen, 'named')} / {share(chosen, 'full')}")
        print(f"| {label} | " + " | ".join(cells) + " |")
    for chain in ("dynamic", "static, new"):
        cells = [share([r for r in columns[n] if r["kind"] == ("chain", chain)], "named")
                 for n in names]
        print(f"| exec chain, {chain}, both names ({CHAIN_MS} ms each) | " + " | ".join(cells)
              + " |")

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


def report_isolated(columns, pause_ms):
    names = list(columns)
    print(f"\nStatic programs of the new folder, each alone after {pause_ms:g} ms without "
          "another start, recorded under their name:\n")
    print("| Programs | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for lifetime in ISOLATED_LIFETIMES_MS:
        cells = [share([r for r in columns[n] if r["lifetime"] == lifetime], "named")
                 for n in names]
        print(f"| {lifetime} ms | " + " | ".join(cells) + " |")


def busy_plan(path, seconds, rate, lifetime_ms):
    count = int(seconds * rate)
    return plan_text([[path, str(lifetime_ms)]] * count, [i * 1000.0 / rate for i in range(count)])


def forks_since_boot():
    with open("/proc/stat") as stat:
        return next(int(line.split()[1]) for line in stat if line.startswith("processes "))


def cpu_seconds(pid):
    """The time a running process has spent on a CPU: the sum over its
    threads of the scheduler's count in nanoseconds (schedstat), which sees
    a wake-up of a few microseconds where the clock ticks of stat (10 ms)
    would not; stat's user plus system time where schedstat is missing."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measured(commands, seconds, during=None):
    """Runs every (command, user) side by side and measures the share of one
    core each takes over seconds while during() runs, if given: from 1.5 s
    after the start (its start-up left out) to the end of that time; then
    ends them with SIGTERM."""
    children = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 **run_as(user)) for command, user in commands]
    time.sleep(1.5)
    begin = time.monotonic()
    before = [cpu_seconds(child.pid) for child in children]
    if during is not None:
        during()
    time.sleep(max(0.0, begin + seconds - time.monotonic()))
    after = [cpu_seconds(child.pid) for child in children]
    wall = time.monotonic() - begin
    for child in children:
        child.send_signal(signal.SIGTERM)
        child.wait()
    return [(a - b) / wall for a, b in zip(after, before)]


def spawning(args, path, seconds, rate, lifetime_ms, user):
    def run():
        subprocess.run([args.spawn], input=busy_plan(path, seconds, rate, lifetime_ms),
                       stdout=subprocess.DEVNULL, text=True, check=True, **run_as(user))
    return run


def cpu_runs(args, programs, monitors, spawn_user):
    """{load: {column: share}}; every column of a load side by side."""
    seconds = args.seconds
    columns = {label: (command + ["--quiet"], user) for label, (command, user) in monitors.items()}
    if args.forkstat:
        columns["forkstat (root)"] = (["forkstat", "-e", "fork,exec,exit"], None)
    loads = {}
    forks = forks_since_boot()
    loads["idle"] = dict(zip(columns, measured(list(columns.values()), seconds)))
    loads["... processes started elsewhere meanwhile, per second"] = {
        label: (forks_since_boot() - forks - len(columns)) / seconds for label in columns}
    path = programs.kinds[("dynamic", "tmp")]
    label = f"{args.busy_rate:g} programs/s of 1 ms"
    loads[label] = dict(zip(columns, measured(
        list(columns.values()), seconds,
        spawning(args, path, seconds - 2, args.busy_rate, 1, spawn_user))))
    extra = IdleProcesses(args.extra)
    try:
        time.sleep(1)
        floors = {f"poll_floor ({user or 'root'})": ([args.floor, str(seconds + 10), "250"], user)
                  for user in sorted({user for _, user in monitors.values()}, key=str)}
        crowded = dict(zip(list(columns) + list(floors), measured(
            list(columns.values()) + list(floors.values()), seconds)))
    finally:
        extra.end()
    loads[f"{args.extra} extra idle processes of root"] = crowded
    return loads


def report_cpu(loads):
    columns = []
    for shares in loads.values():
        columns += [c for c in shares if c not in columns]
    print("\nCPU, % of one core (the columns of a row ran side by side):\n")
    print("| Load | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for load, shares in loads.items():
        cells = []
        for column in columns:
            value = shares.get(column)
            if value is None:
                cells.append("-")
            elif load.startswith("..."):
                cells.append(f"{value:.1f}")
            else:
                cells.append(f"{100 * value:.2f}%")
        print(f"| {load} | " + " | ".join(cells) + " |")
    crowded = next(shares for load, shares in loads.items() if "extra" in load)
    ratios = []
    for column in columns:
        user = "nobody" if "nobody" in column else "root"
        floor = crowded.get(f"poll_floor ({user})")
        if column in crowded and floor and not column.startswith("poll_floor"):
            ratios.append(f"{column}: {crowded[column] / floor:.2f} x")
    print("\nWith the extra processes, each monitor over poll_floor of its user: " +
          "; ".join(ratios))


def window_runs(args, programs):
    """The desktop window under Xvfb, in event mode and polling alone, beside
    trellow-cli, while 100 programs of 5 ms a second start and end."""
    display = ":" + str(90 + os.getpid() % 9)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        os.environ["DISPLAY"] = display
        seconds = args.window_seconds
        commands = {"window (events)": ([args.window], None),
                    "window (--poll-only)": ([args.window, "--poll-only"], None),
                    "trellow-cli": ([args.cli, "--quiet"], None)}
        shares = measured(list(commands.values()), seconds,
                          spawning(args, programs.kinds[("dynamic", "tmp")], seconds, 100, 5,
                                   None))
        return dict(zip(commands, shares))
    finally:
        xvfb.terminate()
        xvfb.wait()


def ensure_forkstat():
    """forkstat, the peer, from Debian's packages when it is missing."""
    if shutil.which("forkstat") is None and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "forkstat"],
                       stdout=subprocess.DEVNULL, check=False)
    return shutil.which("forkstat") is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release", help="Release build folder")
    parser.add_argument("--monitor", action="append", metavar="NAME=ARGS",
                        help="a monitor to measure: a name, '=', and its command line with "
                        "{cli} for trellow-cli (default: poll={cli} --poll-only, "
                        "events={cli}, which as root takes the eBPF source, and "
                        "connector={cli} --no-ebpf); repeat for more")
    parser.add_argument("--per-cell", type=int, default=40,
                        help="programs per lifetime and kind (default 40)")
    parser.add_argument("--rate", type=float, default=50, help="programs started per second")
    parser.add_argument("--busy-rate", type=float, default=200,
                        help="programs of 1 ms a second in the busy CPU run (default 200)")
    parser.add_argument("--seconds", type=float, default=15, help="length of a CPU run")
    parser.add_argument("--extra", type=int, default=2000, help="extra idle processes")
    parser.add_argument("--seed", type=int, default=12, help="seed of the plan's order")
    parser.add_argument("--no-cpu", action="store_true", help="measure the capture only")
    parser.add_argument("--window", action="store_true",
                        help="also measure the desktop window under Xvfb")
    parser.add_argument("--window-seconds", type=float, default=15)
    parser.add_argument("--isolated", type=int, default=0, metavar="N",
                        help="also start N static programs of each of 5, 20 and 50 ms, each "
                        "alone after --isolated-pause ms (default 0: none)")
    parser.add_argument("--isolated-pause", type=float, default=2000,
                        help="ms without a start before each isolated program")
    args = parser.parse_args()
    cli = os.path.join(args.build, "app/cli/trellow-cli")
    args.cli = os.path.abspath(cli)
    args.window = os.path.abspath(os.path.join(args.build, "app/qt/trellow")) \
        if args.window else None
    args.spawn = os.path.abspath(os.path.join(args.build, "bench/capture_spawn"))
    args.floor = os.path.abspath(os.path.join(args.build, "bench/poll_floor"))
    for program in [cli, args.spawn, args.floor] + ([args.window] if args.window else []):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build {args.build} with benchmarks first")
    commands = {}
    for entry in args.monitor or ["poll={cli} --poll-only", "events={cli}",
                                  "connector={cli} --no-ebpf"]:
        name, _, command = entry.partition("=")
        commands[name] = command.replace("{cli}", os.path.abspath(cli)).split()
    root = os.geteuid() == 0
    users = [None, "nobody"] if root else [None]
    args.forkstat = root and ensure_forkstat()
    monitors = {}
    for user in users:
        for name, command in commands.items():
            label = f"{name} ({user or pwd.getpwuid(os.geteuid()).pw_name})"
            monitors[label] = (command, user)
    spawn_user = "nobody" if root else None

    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f}, "
          f"{args.per_cell} programs per lifetime and kind at {args.rate:g}/s, spawned as "
          f"{spawn_user or pwd.getpwuid(os.geteuid()).pw_name}")
    programs = Programs(args.build)
    try:
        report_capture(capture_run(args, programs, monitors, spawn_user))
        if args.isolated > 0:
            report_isolated(capture_run(
                args, programs, monitors, spawn_user,
                lambda programs: isolated_plan(programs, args.isolated, args.isolated_pause,
                                               args.seed)), args.isolated_pause)
        if not args.no_cpu:
            report_cpu(cpu_runs(args, programs, monitors, spawn_user))
        if args.window:
            shares = window_runs(args, programs)
            print("\nUnder Xvfb, 100 programs of 5 ms a second, side by side: " +
                  "; ".join(f"{name} {100 * share:.2f}%" for name, share in shares.items()))
        if root:
            compare = os.path.join(args.build, "bench/exec_event_compare")
            print("\nThe two root sources on programs of 1 ms (exec_event_compare):\n")
            print(subprocess.run([compare, programs.kinds[("dynamic", "tmp")],
                                  programs.kinds[("static", "tmp")], "500"],
                                 capture_output=True, text=True).stdout)
    finally:
        programs.remove()


if __name__ == "__main__":
    main()
