#!/usr/bin/env python3
"""The desktop window's CPU with the Timeline (and optionally the Process
tree) open, under Xvfb, while programs start and end: two windows side by
side, one with the views open and following the present, one without, both
measured from /proc/PID/stat over the same interval, round after round.

    python3 bench/timeline_window_bench.py [--build build/release] [--seconds 30]
        [--rate 200] [--tree] [--rounds 1]

--tree opens the Process tree (Ctrl+T) as well as the Timeline (Ctrl+L) in
the first window; --no-views opens neither, to see how alike the two
windows are. Every window has a place of its own on the screen. Needs Xvfb and xdotool; the programs are /bin/true,
started by bench/capture_spawn at their planned times. A loaded machine may
start fewer than planned: each round prints the rate reached and the load
average.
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


def load_average():
    with open("/proc/loadavg") as loadavg:
        return float(loadavg.read().split()[0])


def window_of(pid, env, name="^Trellow - "):
    """The id of a window of process pid whose title matches name, once it shows.
    The main window's title carries the counts: a hidden window of the
    toolkit's is called Trellow alone."""
    out = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--all", "--pid", str(pid),
                          "--name", name], env=env, capture_output=True, text=True,
                         check=True)
    return out.stdout.split()[0]


def place(window_id, x, y, width, height, env):
    subprocess.run(["xdotool", "windowsize", "--sync", window_id, str(width), str(height),
                    "windowmove", "--sync", window_id, str(x), str(y)], env=env, check=True)


def open_view(main_id, pid, key, title, env):
    subprocess.run(["xdotool", "windowfocus", "--sync", main_id, "key", key], env=env,
                   check=True)
    return window_of(pid, env, title)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--rate", type=float, default=200)
    parser.add_argument("--tree", action="store_true",
                        help="open the Process tree as well as the Timeline")
    parser.add_argument("--no-views", action="store_true",
                        help="open nothing in either window, to see how alike the two are")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--screenshot", help="a PNG of the screen after the last round "
                        "(ImageMagick's import), to see that the views followed")
    args = parser.parse_args()
    trellow = os.path.join(args.build, "app/qt/trellow")
    spawn = os.path.join(args.build, "bench/capture_spawn")
    display = ":" + str(80 + os.getpid() % 9)
    # Wide enough for every window side by side: a covered window is not
    # painted, which would hide what the views cost.
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "3200x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows = []
    settings = tempfile.TemporaryDirectory()
    try:
        time.sleep(1)
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=settings.name,
                   XDG_STATE_HOME=settings.name)
        for _ in range(2):
            windows.append(subprocess.Popen([trellow], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        ids = [window_of(window.pid, env) for window in windows]
        time.sleep(2)
        place(ids[0], 0, 0, 780, 560, env)
        place(ids[1], 1600, 0, 780, 560, env)
        views = "Timeline and Process tree" if args.tree else "Timeline"
        if args.no_views:
            views = "(nothing)"
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], env=env, check=True)
        elif args.tree:
            tree = open_view(ids[0], windows[0].pid, "ctrl+t", "^Process tree$", env)
            place(tree, 0, 600, 780, 560, env)
        if not args.no_views:
            timeline = open_view(ids[0], windows[0].pid, "ctrl+l", "^Timeline$", env)
            place(timeline, 800, 0, 780, 1160, env)
        time.sleep(1)
        count = int(args.rate * args.seconds)
        plan = "".join(f"{int(i * 1000 / args.rate)}\t/bin/true\n" for i in range(count))
        ratios = []
        for round_number in range(1, args.rounds + 1):
            load = load_average()
            before = [cpu_seconds(window.pid) for window in windows]
            begin = time.monotonic()
            subprocess.run([spawn], input=plan, stdout=subprocess.DEVNULL, text=True,
                           check=True)
            wall = time.monotonic() - begin
            after = [cpu_seconds(window.pid) for window in windows]
            shares = [(a - b) / wall * 100 for a, b in zip(after, before)]
            ratio = shares[0] / shares[1] if shares[1] > 0 else float("inf")
            ratios.append(ratio)
            print(f"round {round_number}: {count} programs in {wall:.1f} s "
                  f"({count / wall:.0f} a second), load average {load:.1f} to "
                  f"{load_average():.1f}")
            print(f"  window with the {views} open: {shares[0]:.2f}% of one core")
            print(f"  window without:{' ' * (len(views) + 11)}{shares[1]:.2f}% of one core")
            print(f"  ratio {ratio:.2f}", flush=True)
        if args.screenshot:
            subprocess.run(["import", "-display", display, "-window", "root", args.screenshot],
                           check=True)
        if len(ratios) > 1:
            print(f"ratios: {', '.join(f'{r:.2f}' for r in ratios)}; "
                  f"median {sorted(ratios)[len(ratios) // 2]:.2f}")
    finally:
        for window in windows:
            window.terminate()
            window.wait()
        xvfb.terminate()
        xvfb.wait()
        settings.cleanup()


if __name__ == "__main__":
    main()
