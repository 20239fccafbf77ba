#!/usr/bin/env python3
"""The desktop window's CPU with the Timeline open, under Xvfb, while 200
programs a second start and end: two windows side by side, one with the
Timeline (Ctrl+L) open and following the present, one without.

    python3 bench/timeline_window_bench.py [--build build/release] [--seconds 30]

Needs Xvfb and xdotool; the programs are /bin/true, started by
bench/capture_spawn at their planned times.
"""
import argparse
import os
import subprocess
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def window_of(pid, env):
    """The id of the main window of process pid, once it shows."""
    out = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--pid", str(pid),
                          "--name", "^Trellow"], env=env, capture_output=True, text=True,
                         check=True)
    return out.stdout.split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--rate", type=float, default=200)
    args = parser.parse_args()
    trellow = os.path.join(args.build, "app/qt/trellow")
    spawn = os.path.join(args.build, "bench/capture_spawn")
    display = ":" + str(80 + os.getpid() % 9)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows = []
    settings = tempfile.TemporaryDirectory()
    try:
        time.sleep(1)
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=settings.name)
        for _ in range(2):
            windows.append(subprocess.Popen([trellow], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        ids = [window_of(window.pid, env) for window in windows]
        time.sleep(2)
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "ctrl+l"], env=env,
                       check=True)
        subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--pid",
                        str(windows[0].pid), "--name", "^Timeline$"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        time.sleep(1)
        count = int(args.rate * args.seconds)
        plan = "".join(f"{int(i * 1000 / args.rate)}\t/bin/true\n" for i in range(count))
        before = [cpu_seconds(window.pid) for window in windows]
        begin = time.monotonic()
        subprocess.run([spawn], input=plan, stdout=subprocess.DEVNULL, text=True, check=True)
        wall = time.monotonic() - begin
        after = [cpu_seconds(window.pid) for window in windows]
        shares = [(a - b) / wall * 100 for a, b in zip(after, before)]
        print(f"{count} programs in {wall:.1f} s ({count / wall:.0f} a second)")
        print(f"window with the Timeline open: {shares[0]:.2f}% of one core")
        print(f"window without:                {shares[1]:.2f}% of one core")
    finally:
        for window in windows:
            window.terminate()
            window.wait()
        xvfb.terminate()
        xvfb.wait()
        settings.cleanup()


if __name__ == "__main__":
    main()
