#!/usr/bin/env python3
"""What watching forked copies for their exec costs the unprivileged recorder.

Runs trellow-cli as `nobody` (start probe and pidfds, no connector) for a
while under each load, and reports its CPU time as a share of one core and
the rows it recorded for the programs the load ran:
  - idle: nothing but the machine's own work;
  - copies: shells whose subshells live 20 ms as copies of the shell, then
    exec a program that ends at once under the same id;
  - late: each subshell a copy for 1.2 s (longer than the start probe looks
    again at what it found), then the program for 0.5 s (the case the watch
    is for), 20 started a second per shell;
  - execs: shells that run the program at once (most forks exec before the
    probe looks, so few rows start as copies).
The program is a copy of sleep under a name of its own, "cwb-prog".
The loads run as `nobody` too, so the recorder may read their exe links.
Give several programs to compare them (a build before a change and one
after); the machine's other work loads every figure alike, so compare
within a run. Run as root:
    python3 bench/copy_watch_bench.py build/default/app/cli/trellow-cli [other-cli ...]
"""

import argparse
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

# Each program started is counted by a line in the file $COUNT.
LOADS = {
    "idle": None,
    "copies": "while :; do (sleep 0.02; exec $PROG 0); echo >> $COUNT; done",
    "late": "while :; do (sleep 1.2; exec $PROG 0.5) & echo >> $COUNT; sleep 0.05; done",
    "execs": "while :; do $PROG 0; echo >> $COUNT; sleep 0.005; done",
}


def as_nobody():
    user = pwd.getpwnam("nobody")

    def drop():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)

    return drop


def run(cli, load, seconds, shells, folder):
    out = tempfile.TemporaryFile()
    count = os.path.join(folder, "count")
    with open(count, "w"):
        pass
    os.chmod(count, 0o666)
    recorder = subprocess.Popen([cli, "--format", "jsonl", "--new-only", "--duration", str(seconds)],
                                stdout=out, stderr=subprocess.DEVNULL, preexec_fn=as_nobody())
    time.sleep(0.5)
    workers = []
    if LOADS[load]:
        workers = [subprocess.Popen(["/bin/bash", "-c", LOADS[load]], preexec_fn=as_nobody(),
                                    env={"COUNT": count, "PATH": "/usr/bin:/bin",
                                         "PROG": os.path.join(folder, "cwb-prog")},
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for _ in range(shells)]
    time.sleep(seconds - 2)
    for worker in workers:
        worker.kill()
        worker.wait()
    _, _, usage = os.wait4(recorder.pid, 0)
    with open(count) as counted:
        started = len(counted.readlines())
    out.seek(0)
    rows = 0
    for line in out.read().decode(errors="replace").splitlines():
        event = json.loads(line)
        if event.get("event") == "START" and event.get("name", "").endswith("/cwb-prog"):
            rows += 1
    cpu = usage.ru_utime + usage.ru_stime
    return cpu / seconds * 100, rows, started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="+", help="trellow-cli programs to compare")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--shells", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root (the recorder and the loads run as nobody)")
    folder = tempfile.mkdtemp(prefix="trellow-copy-bench-")
    os.chmod(folder, 0o755)
    shutil.copy("/bin/sleep", os.path.join(folder, "cwb-prog"))
    os.chmod(os.path.join(folder, "cwb-prog"), 0o755)
    programs = []
    for index, cli in enumerate(args.cli):
        # A copy nobody can reach, whatever the build folder's mode.
        copy = os.path.join(folder, f"trellow-cli-{index}")
        shutil.copy(cli, copy)
        os.chmod(copy, 0o755)
        programs.append((cli, copy))
    print(f"{'program':32} {'load':7} {'CPU %':>6} {'program rows':>15} {'started':>8}")
    for load in LOADS:
        for round_ in range(args.rounds):
            for cli, copy in programs:
                cpu, rows, started = run(copy, load, args.seconds, args.shells, folder)
                print(f"{cli[-32:]:32} {load:7} {cpu:6.2f} {rows:15} {started:8}", flush=True)
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
