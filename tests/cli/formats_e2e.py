#!/usr/bin/env python3
"""Runs the real trellow-cli for pipelines: JSON lines that Python's json
module reads whatever bytes a process name holds, ISO 8601 times that
datetime.fromisoformat reads, and --new-only leaving out every process that
ran before the first poll."""
import csv as csv_module
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from cli_support import (SAVE_DEADLINE_SECONDS, Sleeper, csv_has_pid, stop, wait_until,
                         without_capture_line)

CLI = sys.argv.pop(1)

# The keys of a row's details, each present only when known; the command
# line ("args", "args_cut") only with --details, which these runs leave out.
DETAIL_KEYS = {"ppid", "uid", "user", "preexisting", "exit_code", "signal", "duration_ms",
               "name_source"}

# Quotes, a backslash, control bytes and bytes that are not UTF-8 (each one
# alone, so that one U+FFFD stands for one byte).
AWKWARD_NAMES = [
    b'a "quoted" sleep',
    b"back\\slash sleep",
    b"line\nfeed\x01\x1b[2J\x7f sleep",
    b"latin1 caf\xe9 \xff sleep",
    b"utf8 caf\xc3\xa9 \xe2\x82\xac sleep",
]


# The shell as the exe link names it (/bin/sh is a link).
SHELL = os.path.realpath("/bin/sh").encode()


def expected_name(path):
    """The name as the JSON line must give it: each byte that is not part of
    well-formed UTF-8 becomes U+FFFD."""
    return path.decode("utf-8", errors="replace")


class ExecChain:
    """A shell that, one line of its standard input at a time, execs a copy
    of the shell under another name and then the shell again: the same pid
    back at the program it ran at the start."""

    def __init__(self, folder):
        self.middle = os.path.join(os.fsencode(folder), b"chain middle sh")
        shutil.copyfile(SHELL, self.middle)
        os.chmod(self.middle, 0o700)
        script = b'read x; exec "$0" -c \'read y; exec /bin/sh -c "read z"\''
        self.process = subprocess.Popen([b"/bin/sh", b"-c", script, self.middle],
                                        stdin=subprocess.PIPE)
        self.pid = self.process.pid
        exe = "/proc/%d/exe" % self.pid
        wait_until(lambda: os.path.exists(exe) and os.readlink(os.fsencode(exe)) == SHELL,
                   "the chain to run the shell")

    def step(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def end(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()


class OutputReader:
    """Collects a process's standard output on a thread."""

    def __init__(self, stream):
        self.data = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self.thread.start()

    def _pump(self, stream):
        for chunk in iter(lambda: stream.read1(65536), b""):
            with self.lock:
                self.data += chunk

    def lines(self):
        with self.lock:
            complete = self.data[:self.data.rfind(b"\n") + 1]
        return complete.splitlines()


class PipelineFormats(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="trellow-formats-")
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def test_jsonl_iso_new_only(self):
        before = Sleeper(self.folder, b"before start sleep")
        chain = ExecChain(self.folder)
        csv = os.path.join(self.folder, "history.csv")
        cli = subprocess.Popen([CLI, "--format", "jsonl", "--time", "iso", "--new-only",
                                "--interval", "20", "--csv", csv],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = OutputReader(cli.stdout)
        children = []
        try:
            # The first poll is over once its rows reach the CSV file.
            wait_until(lambda: csv_has_pid(csv, before.pid), "the first poll in the CSV file",
                       SAVE_DEADLINE_SECONDS)
            children = [Sleeper(self.folder, name) for name in AWKWARD_NAMES]

            def events():
                return [json.loads(line.decode("utf-8")) for line in out.lines()]

            def has(event, child):
                return any(e["event"] == event and e["pid"] == child.pid and
                       e["name"] == expected_name(child.path) for e in events())

            wait_until(lambda: all(has("START", c) for c in children), "every START line")

            def started(name):
                return any(e["event"] == "START" and e["pid"] == chain.pid and
                           e["name"] == expected_name(name) for e in events())

            chain.step()
            wait_until(lambda: started(chain.middle), "the chain's middle program")
            chain.step()
            wait_until(lambda: started(SHELL), "the chain back at the shell")
            children[0].end()
            wait_until(lambda: has("END", children[0]), "the END line")
            status = stop(cli)
        finally:
            if cli.poll() is None:
                cli.kill()
            for child in children + [before, chain]:
                child.end()
        out.thread.join(timeout=5)
        errors = without_capture_line(cli.stderr.read())
        self.assertEqual((status, errors), (0, b""))
        cli.stdout.close()
        cli.stderr.close()

        lines = out.lines()
        self.assertTrue(lines)
        events = []
        for line in lines:
            text = line.decode("utf-8")  # strict: the line is valid UTF-8
            event = json.loads(text)
            self.assertLessEqual({"event", "pid", "name", "time"}, set(event), text)
            self.assertLessEqual(set(event), {"event", "pid", "name", "time"} | DETAIL_KEYS, text)
            self.assertIn(event["event"], ("START", "END"))
            self.assertIsInstance(event["pid"], int)
            moment = datetime.datetime.fromisoformat(event["time"])
            self.assertIsNotNone(moment.utcoffset(), event["time"])
            events.append(event)

        # Nothing of the first poll's rows, not even their ends. A snapshot
        # of /proc taken before the start cannot name those rows: a process
        # may exec between it and the first poll, or later run its earlier
        # program again (bash, env, bash), which makes a new row each time.
        for event in events:
            self.assertNotEqual(event["pid"], before.pid, event)
            self.assertNotIn("preexisting", event)
        # The chain's shell of the first poll stays silent; the shell it
        # returned to is a new program, printed under the same pid.
        self.assertEqual([(e["event"], e["name"]) for e in events if e["pid"] == chain.pid],
                         [("START", expected_name(chain.middle)),
                          ("END", expected_name(chain.middle)), ("START", expected_name(SHELL))])
        by_pid = {}
        for event in events:
            by_pid.setdefault(event["pid"], []).append(event)
        csv_starts = {}
        with open(csv, newline="", encoding="latin-1") as f:
            for row in list(csv_module.reader(f))[1:]:
                csv_starts[(int(row[0]), row[1].encode("latin-1"))] = row[2]
        for child in children:
            with self.subTest(name=child.path):
                # Before its exec the child is a copy of this Python: those
                # events are not the child's.
                mine = [e for e in by_pid[child.pid] if e["name"] == expected_name(child.path)]
                kinds = [e["event"] for e in mine]
                self.assertEqual(kinds, ["START", "END"] if child is children[0] else ["START"])
                # The same moment as the CSV file's local Start text.
                local = datetime.datetime.fromisoformat(mine[0]["time"]).replace(tzinfo=None)
                self.assertEqual(local.strftime("%Y/%m/%d %H:%M:%S"),
                                 csv_starts[(child.pid, child.path)])

    def test_jsonl_marks_the_rows_running_before_the_start(self):
        before = Sleeper(self.folder, b"before start sleep")
        try:
            result = subprocess.run([CLI, "--format", "jsonl", "--interval", "20",
                                     "--duration", "0.3"], capture_output=True, timeout=30)
        finally:
            before.end()
        self.assertEqual((result.returncode, without_capture_line(result.stderr)), (0, b""))
        events = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([e.get("preexisting") for e in events
                          if e["event"] == "START" and e["pid"] == before.pid], [True])

    def test_text_lines_with_iso_times(self):
        result = subprocess.run([CLI, "--time", "iso", "--interval", "20", "--duration", "0.3"],
                                capture_output=True, timeout=30)
        self.assertEqual((result.returncode, without_capture_line(result.stderr)), (0, b""))
        lines = result.stdout.splitlines()
        self.assertTrue(lines)  # the first poll lists what runs
        for line in lines:
            fields = line.split(b"\t")
            self.assertEqual(len(fields), 4, line)
            self.assertIsNotNone(datetime.datetime.fromisoformat(fields[0].decode()).utcoffset())
            self.assertIn(fields[1], (b"START", b"END"))


if __name__ == "__main__":
    unittest.main()
