"""Shared pieces of the Python end-to-end tests of trellow-cli: awkwardly
named children, deadline waits, the stop, the CSV file and the notes on
standard error."""
import os
import re
import shutil
import signal
import subprocess
import time

DEADLINE_SECONDS = 10
# trellow-cli saves its CSV file again only once 50 times the last save's
# duration has passed (1 s at least), and a save takes long on a busy
# machine: a 200 ms save puts the next 10 s away. Waits for the file's
# content allow for that.
SAVE_DEADLINE_SECONDS = 60


def wait_until(condition, what, seconds=DEADLINE_SECONDS):
    """Polls condition until it holds; fails the test after seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Sleeper:
    """A copy of /bin/sleep under a file name of raw bytes, running "sleep 60"."""

    def __init__(self, folder, name):
        self.path = os.path.join(os.fsencode(folder), name)
        shutil.copyfile("/bin/sleep", self.path)
        os.chmod(self.path, 0o700)
        self.process = subprocess.Popen([self.path, b"60"])
        self.pid = self.process.pid
        exe = "/proc/%d/exe" % self.pid
        wait_until(lambda: os.path.exists(exe) and os.readlink(os.fsencode(exe)) == self.path,
                   "the child to run its copy")

    def end(self):
        self.process.kill()
        self.process.wait()


def stop(process):
    """Stops trellow-cli with SIGTERM and returns its exit status."""
    process.send_signal(signal.SIGTERM)
    return process.wait(timeout=DEADLINE_SECONDS)


def csv_has_pid(path, pid):
    try:
        with open(path, "rb") as f:
            return any(line.startswith(b"%d," % pid) for line in f)
    except FileNotFoundError:
        return False


LOST_EVENTS = re.compile(rb"trellow-cli: (\d+ process events were lost |the process events missed \d+ )")


def without_capture_line(errors):
    """Standard error less the line at start that names the event sources,
    and the notes of process events the kernel dropped (it does under memory
    pressure; the listing that follows covers them) or that a listing found
    missing."""
    return b"".join(line for line in errors.splitlines(keepends=True)
                    if not line.startswith(b"trellow-cli: capturing with ")
                    and not LOST_EVENTS.match(line))
