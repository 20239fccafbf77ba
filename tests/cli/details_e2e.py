#!/usr/bin/env python3
"""Runs the real trellow-cli with the details of each process: the parent,
user, command line and exit status of children with known arguments, read
back with Python's json and csv modules, and the details CSV file made
readable by its owner alone."""
import csv as csv_module
import json
import os
import pwd
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

from cli_support import (SAVE_DEADLINE_SECONDS, csv_has_pid, stop, wait_until,
                         without_capture_line)

CLI = sys.argv.pop(1)
PYTHON = os.path.realpath(sys.executable)

AWKWARD_ARGS = [b"with space", b"new\nline", b"ctl\x01\x1b[2J", b"bad \xff\xfe utf-8",
                b"quote ' and \"", b""]


def decoded(arg):
    return arg.decode("utf-8", errors="replace")


class DetailsOutput(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("exit statuses and exact parents need the process connector (root)")
        self.scratch = tempfile.TemporaryDirectory(prefix="trellow-details-")
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def run_cli(self, extra):
        csv = os.path.join(self.folder, "details.csv")
        out = os.path.join(self.folder, "out.jsonl")
        with open(out, "wb") as sink:
            cli = subprocess.Popen([CLI, "--format", "jsonl", "--time", "iso", "--new-only",
                                    "--interval", "20", "--csv", csv] + extra,
                                   stdout=sink, stderr=subprocess.PIPE)
        return cli, csv, out

    def events(self, out):
        with open(out, "rb") as f:
            data = f.read()
        data = data[:data.rfind(b"\n") + 1]
        return [json.loads(line.decode("utf-8")) for line in data.splitlines()]

    def test_children_with_known_arguments_and_ends(self):
        marker = b"trellow-details-%d" % os.getpid()
        cli, csv, out = self.run_cli(["--details", "--filter", marker.decode()])
        try:
            # The first poll is over once trellow-cli itself is in the file.
            wait_until(lambda: csv_has_pid(csv, cli.pid), "the first poll in the CSV file",
                       SAVE_DEADLINE_SECONDS)
            # Each lives long enough for its command line to be read on a
            # busy machine (a 1 ms program may be gone before it is).
            exits3 = subprocess.Popen([b"/bin/sh", b"-c", b"sleep 0.3; exit 3", marker] +
                                      AWKWARD_ARGS)
            exits3.wait()
            nap = "import time; time.sleep(%s)"
            killed = subprocess.Popen([PYTHON, "-c", nap % 60, marker])
            long_arg = b"L" * 100000
            # The shell execs Python under its own id: a new row, the same
            # parent, the new command line.
            chain = subprocess.Popen([b"/bin/sh", b"-c", b'sleep 0.3; exec "$1" -c "$2" "$0"', marker,
                                      PYTHON.encode(), (nap % 0.2).encode(), long_arg])

            def ended(pid, count=1):
                return sum(e["event"] == "END" and e["pid"] == pid
                           for e in self.events(out)) >= count

            def started(pid, name):
                return any(e["event"] == "START" and e["pid"] == pid and e["name"] == name
                           for e in self.events(out))

            wait_until(lambda: started(killed.pid, PYTHON), "the sleeper's START")
            killed.send_signal(signal.SIGKILL)
            killed.wait()
            chain.wait()
            # Two ENDs under the chain's id: the shell's at the exec, Python's.
            wait_until(lambda: ended(exits3.pid) and ended(killed.pid) and
                       started(chain.pid, PYTHON) and ended(chain.pid, 2),
                       "every END line")
            status = stop(cli)
        finally:
            if cli.poll() is None:
                cli.kill()
        errors = without_capture_line(cli.stderr.read())
        cli.stderr.close()
        self.assertEqual((status, errors), (0, b""))

        events = self.events(out)
        for event in events:
            # --filter: only the marked processes.
            self.assertTrue(marker.decode() in " ".join(event.get("args", [])) or
                            event["event"] == "END", event)
        by_pid = {}
        for event in events:
            by_pid.setdefault(event["pid"], []).append(event)
        me = os.getpid()
        root = pwd.getpwuid(0).pw_name

        start, end = by_pid[exits3.pid]
        self.assertEqual((start["event"], end["event"]), ("START", "END"))
        self.assertEqual(start["ppid"], me)
        self.assertEqual((start["uid"], start["user"]), (0, root))
        self.assertEqual(start["args"], ["/bin/sh", "-c", "sleep 0.3; exit 3", marker.decode()] +
                         [decoded(a) for a in AWKWARD_ARGS])
        self.assertEqual(start["name_source"], "exe")
        self.assertEqual(end["exit_code"], 3)
        self.assertNotIn("signal", end)
        self.assertIsInstance(end["duration_ms"], int)
        self.assertGreaterEqual(end["duration_ms"], 0)
        # Milliseconds in the ISO times.
        self.assertRegex(start["time"], r"T\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")

        start, end = by_pid[killed.pid]
        self.assertEqual(start["args"], [PYTHON, "-c", "import time; time.sleep(60)",
                                         marker.decode()])
        self.assertEqual(end["signal"], signal.SIGKILL)
        self.assertNotIn("exit_code", end)

        shell, slept = [e for e in by_pid[chain.pid] if e["event"] == "START"]
        self.assertEqual((shell["name"], slept["name"]), ("/usr/bin/dash", PYTHON))
        self.assertEqual(shell["ppid"], me)
        self.assertEqual(slept["ppid"], me)
        self.assertEqual(slept["args"], [PYTHON, "-c", "import time; time.sleep(0.2)",
                                         marker.decode()])
        self.assertNotIn("args_cut", slept)
        # Cut at 4096 bytes, arguments and their NULs counted.
        self.assertTrue(shell["args_cut"])
        self.assertEqual(len("\0".join(shell["args"])), 4096)
        # The shell's row ended at the exec, without an exit; Python's exited.
        self.assertEqual([e.get("exit_code") for e in by_pid[chain.pid] if e["event"] == "END"],
                         [None, 0])

        # The details CSV: owner-only, nine columns, the command line quoted.
        self.assertEqual(stat.S_IMODE(os.stat(csv).st_mode), 0o600)
        with open(csv, newline="", encoding="latin-1") as f:
            rows = list(csv_module.reader(f))
        self.assertEqual(rows[0], ["PID", "Filename", "Start", "End", "Parent PID", "User",
                                   "Command line", "Exit", "Duration (ms)"])
        mine = [r for r in rows[1:] if r[0] == str(exits3.pid) and r[1] == "/usr/bin/dash"]
        self.assertEqual(len(mine), 1)
        self.assertEqual(mine[0][4:6], [str(me), root])
        self.assertTrue(mine[0][6].startswith("/bin/sh -c 'sleep 0.3; exit 3' " + marker.decode() +
                                              " 'with space' 'new\nline'"), mine[0][6])
        self.assertEqual(mine[0][7], "exit 3")
        self.assertTrue(mine[0][8].isdigit())

    def test_text_details_and_the_plain_csv(self):
        marker = "trellow-text-%d" % os.getpid()
        csv = os.path.join(self.folder, "plain.csv")
        cli = subprocess.Popen([CLI, "--details", "--new-only", "--interval", "20",
                                "--filter", marker, "--csv", csv],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_until(lambda: csv_has_pid(csv, cli.pid), "the first poll in the CSV file",
                       SAVE_DEADLINE_SECONDS)
            child = subprocess.Popen(["/bin/sh", "-c", "sleep 0.3; exit 4", marker, "a\tb"])
            child.wait()
            wait_until(lambda: csv_has_pid(csv, child.pid), "the child in the CSV file",
                       SAVE_DEADLINE_SECONDS)
        finally:
            status = stop(cli)
        lines = cli.stdout.read().decode("utf-8").splitlines()
        cli.stdout.close()
        cli.stderr.close()
        self.assertEqual(status, 0)
        start = [l.split("\t") for l in lines if "\tSTART\t%d\t" % child.pid in l]
        end = [l.split("\t") for l in lines if "\tEND\t%d\t" % child.pid in l]
        self.assertEqual(len(start), 1, lines)
        self.assertEqual(start[0][4:7], ["ppid=%d" % os.getpid(), "uid=0",
                                         "user=" + pwd.getpwuid(0).pw_name])
        # As a shell takes it back: the tab as $'\t'.
        self.assertEqual(start[0][7], "args=/bin/sh -c 'sleep 0.3; exit 4' %s $'a\\tb'" % marker)
        self.assertEqual(len(end), 1, lines)
        self.assertEqual(end[0][4], "exit=4")
        self.assertTrue(end[0][5].startswith("dur_ms=") and end[0][5][7:].isdigit(), end[0])
        # The CSV file has the command lines too: owner-only.
        self.assertEqual(stat.S_IMODE(os.stat(csv).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
