#!/usr/bin/env python3
"""Two machines' histories meeting in one collector: systemd-journal-remote
listens on 127.0.0.1, and two runs of the real trellow-cli --format export,
each in a mount and host name namespace of its own (its own host name, its
own /etc/machine-id mounted over the real one), stream their entries to it,
one through systemd-journal-upload, the other through curl. journalctl -D on
the collector's folder then finds each machine's marked child, with its
command line, its name's exact bytes (a line feed and a byte that is not
UTF-8 in one) and its machine.
Skipped (status 77) without root, systemd-journal-remote, curl or the
namespaces."""
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from cli_support import wait_until

CLI = sys.argv.pop(1)
SKIP = 77
JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
JOURNAL_UPLOAD = "/lib/systemd/systemd-journal-upload"
# A busy machine is slow to start a recorder, poll and pass entries on.
DEADLINE_SECONDS = 60

# Takes the machine's host name and id (a file mounted over
# /etc/machine-id), then becomes trellow-cli (same PID, so signals reach it).
BECOME_MACHINE = (
    'printf %s "$1" > /proc/sys/kernel/hostname && mount --bind "$2" /etc/machine-id && '
    'shift 2 && exec "$@"')
UNSHARE = ["unshare", "--mount", "--uts", "--propagation", "private"]


def why_not_here():
    """The reason this machine cannot host the test, or None."""
    if os.geteuid() != 0:
        return "needs root: the machines' namespaces mount over /etc/machine-id"
    for program in (JOURNAL_REMOTE, JOURNAL_UPLOAD):
        if not os.access(program, os.X_OK):
            return program + " is missing (Debian package systemd-journal-remote)"
        probe = subprocess.run([program, "--help"], capture_output=True)
        if probe.returncode != 0:
            return program + " cannot run: " + probe.stderr.decode(errors="replace").strip()
    if shutil.which("curl") is None or shutil.which("journalctl") is None:
        return "curl or journalctl is missing"
    if not os.path.isfile("/etc/machine-id"):
        return "no /etc/machine-id to mount a machine's own over"
    with tempfile.NamedTemporaryFile() as fake:
        probe = subprocess.run(UNSHARE + ["sh", "-c", BECOME_MACHINE, "sh", "probe", fake.name,
                                          "true"], capture_output=True)
    if probe.returncode != 0:
        return "no private mount and host name namespace here: " + probe.stderr.decode(
            errors="replace").strip()
    return None


def field_bytes(value):
    """A field of journalctl's JSON as bytes: text, or the list of its bytes
    where it is not printable UTF-8."""
    return bytes(value) if isinstance(value, list) else value.encode()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Collector:
    """systemd-journal-remote on a free port of 127.0.0.1, writing to folder."""

    def __init__(self, folder):
        self.folder = folder
        for _ in range(3):  # the port may be taken between the probe and the listen
            self.port = free_port()
            self.process = subprocess.Popen(
                [JOURNAL_REMOTE, "--listen-http=127.0.0.1:%d" % self.port,
                 "--output=" + folder + "/", "--split-mode=host"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + DEADLINE_SECONDS
            while self.process.poll() is None and not accepts(self.port):
                if time.monotonic() > deadline:
                    self.stop()
                    raise AssertionError("timed out waiting for the collector to listen")
                time.sleep(0.05)
            if self.process.poll() is None:
                return
            self.process.stderr.close()
        raise AssertionError("the collector could not listen on a free port")

    def entries(self):
        query = subprocess.run(["journalctl", "-D", self.folder, "-o", "json", "--no-pager"],
                               capture_output=True, timeout=DEADLINE_SECONDS)
        return [json.loads(line) for line in query.stdout.splitlines() if line.strip()]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()


def upload_command(uploader, port):
    """What reads the export on standard input and posts it as it comes."""
    url = "http://127.0.0.1:%d" % port
    if uploader == "curl":
        return ["curl", "--silent", "--show-error", "--fail", "-X", "POST", "-T", "-",
                "-H", "Content-Type: application/vnd.fdo.journal", url + "/upload"]
    return [JOURNAL_UPLOAD, "--url=" + url, "-"]


class Machine:
    """trellow-cli --format export as a machine of its own, keeping only its
    marked child's rows, piped into an uploader to the collector."""

    def __init__(self, folder, host_name, mark, uploader, port):
        self.host_name = host_name
        self.machine_id = secrets.token_hex(16)
        id_file = os.path.join(folder, host_name + ".machine-id")
        with open(id_file, "w") as f:
            f.write(self.machine_id + "\n")
        self.cli = subprocess.Popen(
            UNSHARE + ["sh", "-c", BECOME_MACHINE, "sh", host_name, id_file, CLI, "--format",
                       "export", "--details", "--filter", mark, "--interval", "20"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.upload = subprocess.Popen(
            upload_command(uploader, port), stdin=self.cli.stdout, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.cli.stdout.close()  # curl's now: its end of the pipe ends with trellow-cli

    def stop(self):
        """Stops trellow-cli, lets curl finish the upload; both statuses."""
        if self.cli.poll() is None:
            self.cli.send_signal(signal.SIGTERM)
        try:
            cli_status = self.cli.wait(timeout=DEADLINE_SECONDS)
            upload_status = self.upload.wait(timeout=DEADLINE_SECONDS)
        finally:
            self.kill()
        return cli_status, upload_status

    def kill(self):
        for process in (self.cli, self.upload):
            if process.poll() is None:
                process.kill()
                process.wait()

    def errors(self):
        return self.cli.stderr.read() + self.upload.stderr.read()

    def close(self):
        for stream in (self.cli.stderr, self.upload.stdout, self.upload.stderr):
            stream.close()


class Fleet(unittest.TestCase):
    def test_each_machines_child_reaches_the_collector_with_its_machine(self):
        with tempfile.TemporaryDirectory(prefix="trellow-fleet-") as folder:
            output = os.path.join(folder, "collected")
            os.mkdir(output)
            collector = Collector(output)
            machines = []
            children = []
            try:
                for letter, uploader in (("a", "journal-upload"), ("b", "curl")):
                    # A unique argument that sleep adds to its 60 s and that
                    # no shell would quote.
                    mark = "0.000%09d" % secrets.randbelow(10 ** 9)
                    host_name = "fleet-%s-%s" % (letter, secrets.token_hex(4))
                    machines.append(Machine(folder, host_name, mark, uploader, collector.port))
                    program = os.path.realpath("/bin/sleep").encode()
                    if letter == "b":
                        # A name in the export's length-prefixed form: a line
                        # feed and a byte that is not UTF-8.
                        program = os.path.join(os.fsencode(folder), b"fleet\nsleep \xff")
                        shutil.copyfile("/bin/sleep", program)
                        os.chmod(program, 0o700)
                    children.append(subprocess.Popen([program, b"60", mark.encode()]))

                def collected(event):
                    """Each machine's entries of its child for that event."""
                    found = {}
                    for entry in collector.entries():
                        if entry.get("TRELLOW_EVENT") != event:
                            continue
                        for machine, child in zip(machines, children):
                            if entry.get("TRELLOW_PID") == str(child.pid):
                                found.setdefault(machine.host_name, []).append(entry)
                    return found

                wait_until(lambda: len(collected("START")) == 2, "both machines' START entries",
                           DEADLINE_SECONDS)
                for child in children:
                    child.kill()
                    child.wait()
                wait_until(lambda: len(collected("END")) == 2, "both machines' END entries",
                           DEADLINE_SECONDS)
                statuses = [machine.stop() for machine in machines]
                starts = collected("START")
                ends = collected("END")
            finally:
                for child in children:
                    if child.poll() is None:
                        child.kill()
                        child.wait()
                for machine in machines:
                    machine.kill()
                collector.stop()
            errors = [machine.errors() for machine in machines]
            for machine in machines:
                machine.close()

        for machine, child, (cli_status, upload_status), error in zip(machines, children,
                                                                       statuses, errors):
            with self.subTest(machine=machine.host_name):
                self.assertEqual((cli_status, upload_status), (0, 0), error)
                # Its own child only, once, with the command line exact, on
                # the machine that saw it.
                (start,) = starts[machine.host_name]
                (end,) = ends[machine.host_name]
                program, seconds, mark = child.args
                self.assertEqual(field_bytes(start["TRELLOW_EXE"]), program)
                if b"\n" in program:
                    self.assertTrue(field_bytes(start["TRELLOW_CMDLINE"]).endswith(
                        b" 60 " + mark), start["TRELLOW_CMDLINE"])
                else:
                    self.assertEqual(start["TRELLOW_CMDLINE"].encode(),
                                     b" ".join((program, seconds, mark)))
                self.assertEqual(end["TRELLOW_EXIT_STATUS"], "signal 9")
                for entry in (start, end):
                    self.assertEqual(entry["_HOSTNAME"], machine.host_name)
                    self.assertEqual(entry["_MACHINE_ID"], machine.machine_id)
                    self.assertEqual(entry["SYSLOG_IDENTIFIER"], "trellow")
                # The entry's time is the event's: End is Start plus the
                # duration, to the millisecond, for a child started after
                # the first poll. One the recording found running counts its
                # duration from its real start, before its START entry.
                between = (int(end["__REALTIME_TIMESTAMP"]) -
                           int(start["__REALTIME_TIMESTAMP"]))
                self.assertGreaterEqual(between, 0)
                self.assertLessEqual(between, int(end["TRELLOW_DURATION_MS"]) * 1000)


if __name__ == "__main__":
    REASON = why_not_here()
    if REASON is not None:
        print("SKIPPED: " + REASON)
        sys.exit(SKIP)
    unittest.main()
