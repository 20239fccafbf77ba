#!/usr/bin/env python3
"""Runs the real trellow-cli on saved histories (--from): what a recording
printed and saved, read back, prints the same lines and saves the same CSV
file; a bad line stops the reading with its file and line named, the rows
before it printed; the filters select the events."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from cli_support import Sleeper, stop, wait_until

CLI = sys.argv.pop(1)

# Names that need the CSV file's quoting, and a spreadsheet's formula guard.
NAMES = [b'comma, "quoted" sleep', b"=formula sleep", b"line\nfeed sleep"]


def run_cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, timeout=60)


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Recording:
    """trellow-cli recording into output_path and csv_path while copies of
    sleep with NAMES start and end."""

    def __init__(self, folder, args, output_path, csv_path):
        self.output_path = output_path
        with open(output_path, "wb") as output:
            self.process = subprocess.Popen([CLI, "--csv", csv_path, *args], stdout=output,
                                            stderr=subprocess.PIPE)
        sleepers = []
        try:
            for name in NAMES:
                sleeper = Sleeper(folder, name)
                sleepers.append(sleeper)
                wait_until(lambda: self.has_line(b"START", sleeper.pid),
                           "the START of pid %d" % sleeper.pid)
            for sleeper in sleepers:
                sleeper.end()
                wait_until(lambda: self.has_line(b"END", sleeper.pid),
                           "the END of pid %d" % sleeper.pid)
        finally:
            for sleeper in sleepers:
                sleeper.end()
            self.status = stop(self.process)
            self.errors = self.process.stderr.read()
            self.process.stderr.close()

    def has_line(self, what, pid):
        with open(self.output_path, "rb") as f:
            content = f.read()
        return (b'"event":"%s","pid":%d,' % (what, pid) in content
                or b"\t%s\t%d\t" % (what, pid) in content)


class FromTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="trellow-from-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_json_lines_and_their_csv_read_back_the_same(self):
        recording = Recording(self.folder, ["--format", "jsonl", "--details", "--time", "iso"],
                              self.path("live.jsonl"), self.path("live.csv"))
        self.assertEqual(recording.status, 0, recording.errors)
        self.assertNotIn(b"were not printed", recording.errors)
        with open(self.path("live.jsonl"), "rb") as f:
            live = f.read()
        # The same lines, in the same order, in each time style.
        back = run_cli("--from", self.path("live.jsonl"), "--format", "jsonl", "--details",
                       "--time", "iso")
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(back.stdout, live)
        # Converted to CSV: the file the recording saved, byte for byte.
        before = file_hash(self.path("live.jsonl"))
        converted = run_cli("--from", self.path("live.jsonl"), "--details", "--quiet", "--csv",
                            self.path("converted.csv"))
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(converted.stdout, b"")
        with open(self.path("live.csv"), "rb") as f:
            live_csv = f.read()
        with open(self.path("converted.csv"), "rb") as f:
            self.assertEqual(f.read(), live_csv)
        self.assertEqual(file_hash(self.path("live.jsonl")), before)

    def test_a_csv_file_prints_the_lines_of_its_recording(self):
        recording = Recording(self.folder, [], self.path("live.txt"), self.path("live.csv"))
        self.assertEqual(recording.status, 0, recording.errors)
        with open(self.path("live.txt"), "rb") as f:
            live = f.read().replace(b" [unverified]\n", b"\n")
        back = run_cli("--from", self.path("live.csv"))
        self.assertEqual(back.returncode, 0, back.stderr)
        # A CSV file keeps neither where a name came from nor the order of
        # the ends and starts within one second: the same lines, sorted.
        self.assertEqual(sorted(back.stdout.splitlines()), sorted(live.splitlines()))
        for name in NAMES:
            self.assertIn(os.path.join(self.folder, name.decode()).encode()
                          .replace(b"\n", b"\\n"), back.stdout)

    def test_a_bad_line_stops_the_reading_and_keeps_the_rows_before(self):
        source = self.path("cut.csv")
        with open(source, "wb") as f:
            f.write(b"PID,Filename,Start,End\r\n"
                    b"10,/usr/bin/a,2026/12/16 04:30:10,2026/12/16 04:30:20\r\n"
                    b"11,\"/usr/bin/b,2026/12/16 04:30:11,\r\n")
        before = file_hash(source)
        result = run_cli("--from", source, "--csv", self.path("rows.csv"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, ("trellow-cli: %s: line 3: the file ends inside a "
                                         "quoted field\n" % source).encode())
        self.assertEqual(result.stdout, b"2026/12/16 04:30:10\tSTART\t10\t/usr/bin/a\n"
                                        b"2026/12/16 04:30:20\tEND\t10\t/usr/bin/a\n")
        with open(self.path("rows.csv"), "rb") as f:
            self.assertEqual(f.read(), b"PID,Filename,Start,End\r\n"
                                       b"10,/usr/bin/a,2026/12/16 04:30:10,2026/12/16 04:30:20\r\n")
        self.assertEqual(file_hash(source), before)
        # The source is never the file written.
        refused = run_cli("--from", source, "--csv", source)
        self.assertEqual(refused.returncode, 1)
        self.assertIn(b"is the history read", refused.stderr)
        self.assertEqual(file_hash(source), before)

    def test_since_until_and_machine_select_the_events(self):
        source = self.path("events.jsonl")
        with open(source, "wb") as f:
            for what, pid, time in [("START", 1, "2026-12-16T04:30:10.000+01:00"),
                                    ("START", 2, "2026-12-16T04:30:20.000+01:00"),
                                    ("END", 1, "2026-12-16T04:30:30.000+01:00"),
                                    ("END", 2, "2026-12-16T04:30:40.000+01:00")]:
                f.write(b'{"event":"%s","pid":%d,"name":"/p%d","time":"%s"}\n'
                        % (what.encode(), pid, pid, time.encode()))
        cases = [
            ([], ["START 1", "START 2", "END 1", "END 2"]),
            (["--since", "2026-12-16T03:30:20Z"], ["START 2", "END 1", "END 2"]),
            (["--until", "2026-12-16T04:30:30+01:00"], ["START 1", "START 2", "END 1"]),
            (["--since", "2026-12-16T04:30:15+01:00", "--until", "2026-12-16T04:30:35+01:00"],
             ["START 2", "END 1"]),
            (["--filter", "p2"], ["START 2", "END 2"]),
            (["--machine", "alpha"], []),
        ]
        for args, expected in cases:
            result = run_cli("--from", source, *args)
            self.assertEqual(result.returncode, 0, result.stderr)
            events = [" ".join(line.split("\t")[1:3])
                      for line in result.stdout.decode().splitlines()]
            self.assertEqual(events, expected, args)
        bad = run_cli("--from", source, "--since", "yesterday")
        self.assertEqual(bad.returncode, 2)
        self.assertIn(b"--since", bad.stderr)
        alone = run_cli("--until", "2026-12-16")
        self.assertEqual(alone.returncode, 2)
        self.assertIn(b"only with --from", alone.stderr)


if __name__ == "__main__":
    unittest.main()
