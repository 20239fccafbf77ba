#!/usr/bin/env python3
"""A collector's journal folder of MACHINES machines holding ENTRIES Trellow
entries in all (a START and an END per process, each machine in its own file
as systemd-journal-remote --split-mode=host keeps them), written in the
journal export format that trellow-cli --format export --details writes and
turned into journal files by systemd-journal-remote.
Usage: journal_fixture.py FOLDER [ENTRIES [MACHINES]]"""
import os
import subprocess
import sys
import time

JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
EPOCH = 1797000000  # the generated history's first second (UTC)
OFFSET_MS = 3600000  # the machines' zone, +01:00


def iso(ms):
    seconds, millis = divmod(ms + OFFSET_MS, 1000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + ".%03d+01:00" % millis


def entry(fields):
    return "".join("%s=%s\n" % field for field in fields) + "\n"


def machine_export(out, machine, rows):
    """rows processes of one machine, 100 starting a second, each living 5 s,
    its events in time order."""
    host = "build-%02d" % machine
    machine_id = "%032x" % (0x5eed0000 + machine)
    boot_id = "%032x" % (0xb0070000 + machine)
    pending = []
    chunk = []

    def event(kind, ms, pid, name, extra):
        realtime = (EPOCH * 1000 + ms) * 1000
        chunk.append(entry([
            ("__REALTIME_TIMESTAMP", realtime), ("__MONOTONIC_TIMESTAMP", realtime - EPOCH * 10**6),
            ("_BOOT_ID", boot_id), ("_MACHINE_ID", machine_id), ("_HOSTNAME", host),
            ("MESSAGE", "%s %d %s" % (kind, pid, name)), ("PRIORITY", 6),
            ("SYSLOG_IDENTIFIER", "trellow"), ("TRELLOW_EVENT", kind), ("TRELLOW_PID", pid),
            ("TRELLOW_EXE", name), ("TRELLOW_TIME", iso(EPOCH * 1000 + ms)), ("TRELLOW_NAME_SOURCE", "exe"),
            *extra]))

    for row in range(rows):
        start_ms = row * 10 + machine
        pid = 1000 + row % 4000000
        name = "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus-%d" % (row % 97)
        while pending and pending[0][0] <= start_ms:
            event("END", *pending.pop(0))
        event("START", start_ms, pid, name, [
            ("TRELLOW_PPID", pid - 1), ("TRELLOW_UID", 1000), ("TRELLOW_USER", "ann"),
            ("TRELLOW_CMDLINE", "%s -c file%d.cpp -o 'out put.o'" % (name, row))])
        pending.append((start_ms + 5000, pid, name, [("TRELLOW_EXIT_STATUS", "exit 0"),
                                                     ("TRELLOW_DURATION_MS", 5000)]))
        if len(chunk) >= 10000:
            out.write("".join(chunk).encode())
            chunk.clear()
    for args in pending:
        event("END", *args)
    out.write("".join(chunk).encode())


def make(folder, entries=1_000_000, machines=10):
    """Fills folder (which must exist) and returns it."""
    if not os.access(JOURNAL_REMOTE, os.X_OK):
        raise RuntimeError(JOURNAL_REMOTE + " is missing (package systemd-journal-remote)")
    rows = entries // machines // 2
    for machine in range(machines):
        target = os.path.join(folder, "remote-build-%02d.journal" % machine)
        remote = subprocess.Popen([JOURNAL_REMOTE, "-o", target, "-"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        machine_export(remote.stdin, machine, rows)
        remote.stdin.close()
        errors = remote.stderr.read()
        if remote.wait() != 0:
            raise RuntimeError("systemd-journal-remote failed: " + errors.decode(errors="replace"))
    return folder


if __name__ == "__main__":
    make(sys.argv[1], *(int(arg) for arg in sys.argv[2:4]))
