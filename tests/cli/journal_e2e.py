#!/usr/bin/env python3
"""Runs the real trellow-cli --format journal against a journal socket of the
test's own: in a private mount namespace, a folder of ours is mounted over
/run/systemd/journal, where this test listens on the datagram socket
"socket" and reads the fields of every event. Skipped (status 77) where no
mount namespace can be made."""
import datetime
import os
import pwd
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from cli_support import (DEADLINE_SECONDS, SAVE_DEADLINE_SECONDS, Sleeper, csv_has_pid,
                         wait_until, without_capture_line)

CLI = sys.argv.pop(1)
SKIP = 77

# Mounts our folder over the journal's, then becomes trellow-cli (same PID,
# so signals reach it).
MOUNT_AND_RUN = (
    'mount -t tmpfs trellow-run /run && mkdir -p /run/systemd/journal && '
    'mount --bind "$1" /run/systemd/journal && shift && exec "$@"')


def namespace_command():
    """The unshare line for a private mount namespace, or None."""
    attempts = [["unshare", "-m"], ["unshare", "-r", "-m"]]
    if os.geteuid() != 0:
        attempts.reverse()
    for attempt in attempts:
        probe = subprocess.run(attempt + ["sh", "-c", "mount -t tmpfs probe /mnt"],
                               capture_output=True)
        if probe.returncode == 0:
            return attempt
    return None


def parse_datagram(data):
    """The fields of one message of the journal's native protocol:
    NAME=value lines, or NAME, a line feed, a 64-bit little-endian length,
    the value's bytes and a line feed."""
    fields = {}
    pos = 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        line = data[pos:end]
        if b"=" in line:
            name, value = line.split(b"=", 1)
            pos = end + 1
        else:
            name = line
            (length,) = struct.unpack_from("<Q", data, end + 1)
            value = data[end + 9:end + 9 + length]
            assert data[end + 9 + length:end + 10 + length] == b"\n"
            pos = end + 10 + length
        fields[name.decode()] = value
    return fields


class JournalOutput(unittest.TestCase):
    def test_events_reach_the_journal_with_their_fields(self):
        unshare = UNSHARE
        with tempfile.TemporaryDirectory(prefix="trellow-journal-") as folder:
            os.chmod(folder, 0o755)
            receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            receiver.bind(os.path.join(folder, "socket"))
            os.chmod(os.path.join(folder, "socket"), 0o666)
            messages = []
            lock = threading.Lock()

            # Read all the time: a full socket would hold trellow-cli up.
            def receive():
                while True:
                    try:
                        data = receiver.recv(1 << 20)
                    except OSError:
                        return
                    if not data:
                        return  # shut down
                    with lock:
                        messages.append(parse_datagram(data))

            receiving = threading.Thread(target=receive, daemon=True)
            receiving.start()

            def sent(event, child):
                with lock:
                    return any(m.get("TRELLOW_EVENT") == event.encode() and
                               m.get("TRELLOW_EXE") == child.path for m in messages)

            before = Sleeper(folder, b"before start sleep")
            csv = os.path.join(folder, "history.csv")
            cli = subprocess.Popen(
                unshare + ["sh", "-c", MOUNT_AND_RUN, "sh", folder, CLI, "--format", "journal",
                           "--time", "iso", "--new-only", "--interval", "20", "--csv", csv],
                stderr=subprocess.PIPE)
            child = None
            try:
                wait_until(lambda: csv_has_pid(csv, before.pid), "the first poll in the CSV file",
                           SAVE_DEADLINE_SECONDS)
                child = Sleeper(folder, b"journal\nline feed \"sleep\" \xe2\x80\xaehs.dnetsys")
                wait_until(lambda: sent("START", child), "the START message")
                child.end()
                wait_until(lambda: sent("END", child), "the END message")
                cli.send_signal(signal.SIGTERM)
                status = cli.wait(timeout=10)
            finally:
                if cli.poll() is None:
                    cli.kill()
                    cli.wait()
                before.end()
                if child is not None:
                    child.end()
            self.assertEqual((status, without_capture_line(cli.stderr.read())), (0, b""))
            cli.stderr.close()
            receiver.shutdown(socket.SHUT_RDWR)
            receiver.close()
            receiving.join(timeout=5)

        self.assertTrue(messages)
        for message in messages:
            self.assertEqual(message["SYSLOG_IDENTIFIER"], b"trellow")
            self.assertEqual(message["PRIORITY"], b"6")
            # --new-only: nothing of a process that ran before the start.
            self.assertNotEqual(message["TRELLOW_PID"], str(before.pid).encode(), message)
            moment = datetime.datetime.fromisoformat(message["TRELLOW_TIME"].decode())
            self.assertIsNotNone(moment.utcoffset())
        mine = [m for m in messages if m["TRELLOW_EXE"] == child.path]
        self.assertEqual([m["TRELLOW_EVENT"] for m in mine], [b"START", b"END"])
        start, end = mine
        # The details go without being asked for; the command line only with
        # --details.
        self.assertEqual(start["TRELLOW_PPID"], str(os.getpid()).encode())
        self.assertEqual(start["TRELLOW_UID"], str(os.geteuid()).encode())
        self.assertEqual(start["TRELLOW_USER"], pwd.getpwuid(os.geteuid()).pw_name.encode())
        self.assertEqual(start["TRELLOW_NAME_SOURCE"], b"exe")
        self.assertEqual(end["TRELLOW_EXIT_STATUS"], b"signal 9")  # Sleeper.end kills it
        self.assertTrue(end["TRELLOW_DURATION_MS"].isdigit())
        self.assertFalse(any("TRELLOW_CMDLINE" in m for m in messages))
        for message in mine:
            self.assertEqual(message["TRELLOW_PID"], str(child.pid).encode())
            # A readable one-line message, the name escaped: its line feed,
            # and the right-to-left override that would show the rest of it
            # backwards.
            self.assertEqual(message["MESSAGE"],
                             message["TRELLOW_EVENT"] + b" %d " % child.pid +
                             child.path.replace(b"\n", b"\\n").replace(b"\xe2\x80\xae",
                                                                       b"\\u202e"))


    def test_a_journal_that_goes_away_ends_it_with_status_1(self):
        with tempfile.TemporaryDirectory(prefix="trellow-journal-") as folder:
            os.chmod(folder, 0o755)
            receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            receiver.bind(os.path.join(folder, "socket"))
            os.chmod(os.path.join(folder, "socket"), 0o666)
            cli = subprocess.Popen(
                UNSHARE + ["sh", "-c", MOUNT_AND_RUN, "sh", folder, CLI, "--format", "journal",
                           "--interval", "20"],
                stderr=subprocess.PIPE)
            try:
                # Events of the first poll arrive; then nobody listens any
                # more (the socket's file stays, so sending is refused).
                receiver.settimeout(DEADLINE_SECONDS)
                receiver.recv(1 << 20)
                receiver.close()
                # The next event, of this child if of nothing else, fails.
                child = Sleeper(folder, b"after the journal sleep")
                status = cli.wait(timeout=DEADLINE_SECONDS)
                child.end()
            finally:
                if cli.poll() is None:
                    cli.kill()
                    cli.wait()
            errors = without_capture_line(cli.stderr.read())
            cli.stderr.close()
        self.assertEqual(status, 1, errors)
        self.assertTrue(errors.startswith(b"trellow-cli: cannot send to the journal: "), errors)
        self.assertEqual(errors.count(b"\n"), 1, errors)

    def test_a_journal_that_does_not_read_holds_nothing_back(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the process connector's events jam the journal's socket")
        with tempfile.TemporaryDirectory(prefix="trellow-journal-") as folder:
            os.chmod(folder, 0o755)
            receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            receiver.bind(os.path.join(folder, "socket"))  # never read
            csv = os.path.join(folder, "history.csv")
            cli = subprocess.Popen(
                UNSHARE + ["sh", "-c", MOUNT_AND_RUN, "sh", folder, CLI, "--format", "journal",
                           "--interval", "20", "--csv", csv],
                stderr=subprocess.PIPE)
            child = None
            try:
                wait_until(lambda: os.path.exists(csv) and os.path.getsize(csv) > 0,
                           "the first poll in the CSV file", SAVE_DEADLINE_SECONDS)
                # Over a thousand events: more than the socket holds (at
                # most net.unix.max_dgram_qlen datagrams, 512 where systemd
                # sets it). Each costs a fork and an exec, 20 ms and more on
                # a busy machine: no more than needed.
                subprocess.run(["sh", "-c", "i=0; while [ $i -lt 500 ]; do /bin/true; "
                                "i=$((i+1)); done"], check=True)
                child = Sleeper(folder, b"after the jam sleep")
                wait_until(lambda: csv_has_pid(csv, child.pid),
                           "polling and saving after the journal stopped reading",
                           SAVE_DEADLINE_SECONDS)
                started = time.monotonic()
                cli.send_signal(signal.SIGTERM)
                status = cli.wait(timeout=DEADLINE_SECONDS)
                elapsed = time.monotonic() - started
            finally:
                if cli.poll() is None:
                    cli.kill()
                    cli.wait()
                if child is not None:
                    child.end()
                receiver.close()
            errors = without_capture_line(cli.stderr.read())
            cli.stderr.close()
        self.assertEqual(status, 0, errors)
        self.assertLess(elapsed, 2.0)
        self.assertRegex(errors, rb"^trellow-cli: [0-9]+ events were not sent: the journal did "
                                 rb"not take them fast enough\n$")


if __name__ == "__main__":
    UNSHARE = namespace_command()
    if UNSHARE is None:
        print("SKIPPED: no private mount namespace here (unshare -m and unshare -rm both "
              "failed), so no journal socket of our own to receive the events on")
        sys.exit(SKIP)
    unittest.main()
