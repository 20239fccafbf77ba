#!/usr/bin/env python3
"""Runs one Windows program under Wine and passes its output through.

Usage: wine-watch.py WINE PROGRAM.exe [ARGS...]   (scripts/wine-run.sh calls it)

Wine's own messages (its debug channels, lines like "0024:err:module:...",
which scripts/wine-run.sh turns on for errors) share the program's standard
error. They are kept aside, and shown only when the program failed without
printing anything: a program that Wine could not start, or that died before
its first line, then says why instead of failing silently.
The exit status is the program's.
"""
import os
import re
import selectors
import subprocess
import sys
import time

# A line of Wine's debug output: thread id, class, channel.
WINE_LINE = re.compile(rb"^[0-9a-f]{4,8}:(err|fixme|warn|trace):")
# Wine's own fatal messages ("wine: could not load ...").
WINE_FATAL = re.compile(rb"^wine(server)?: ")
# The last lines kept; a run that prints nothing rarely has more.
KEPT_LINES = 200
# After the program exits, what Wine's background processes may still hold
# open is read for this long at most, so that they can never hold up the run.
DRAIN_SECONDS = 2.0


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: wine-watch.py WINE PROGRAM [ARGS...]\n")
        return 2
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(child.stdout, selectors.EVENT_READ, "out")
    selector.register(child.stderr, selectors.EVENT_READ, "err")
    printed = False
    stdout_open = True
    wine_lines = []
    pending = b""
    deadline = None

    def take_stderr(data, final):
        nonlocal pending, printed
        pending += data
        lines = pending.split(b"\n")
        pending = b"" if final else lines.pop()
        for line in lines:
            if not line and final:
                continue
            if WINE_LINE.match(line) or WINE_FATAL.match(line):
                wine_lines.append(line)
                del wine_lines[:-KEPT_LINES]
            if WINE_FATAL.match(line):
                # Shown as always: Wine says these whatever its channels.
                sys.stderr.buffer.write(line + b"\n")
                sys.stderr.buffer.flush()
            elif not WINE_LINE.match(line):
                sys.stderr.buffer.write(line + b"\n")
                sys.stderr.buffer.flush()
                printed = True

    while selector.get_map():
        if deadline is None and child.poll() is not None:
            deadline = time.monotonic() + DRAIN_SECONDS
        timeout = 0.2 if deadline is None else max(0.0, deadline - time.monotonic())
        if deadline is not None and timeout == 0.0:
            break
        for key, _ in selector.select(timeout):
            data = os.read(key.fileobj.fileno(), 65536)
            if not data:
                selector.unregister(key.fileobj)
                continue
            if key.data == "out":
                printed = True
                if stdout_open:
                    try:
                        sys.stdout.buffer.write(data)
                        sys.stdout.buffer.flush()
                    except BrokenPipeError:
                        # The reader has gone (grep -q): the rest is
                        # dropped, and the program runs on as it would.
                        stdout_open = False
            else:
                take_stderr(data, False)
    take_stderr(b"", True)
    status = child.wait()

    if not printed and status != 0:
        program = os.path.basename(sys.argv[2])
        how = f"was ended by signal {-status}" if status < 0 else f"exited with status {status}"
        sys.stderr.write(f"wine-watch: {program} printed nothing and {how}; "
                         f"Wine said {'this' if wine_lines else 'nothing'}:\n")
        for line in wine_lines:
            sys.stderr.buffer.write(line + b"\n")
        sys.stderr.flush()
    if not stdout_open:
        # Nothing may flush into the closed pipe at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
