#!/usr/bin/env python3
"""trellow-cli --from: rows converted a second and the memory it took, for a
generated history of ROWS rows (default 1,000,000) in each saved form, to
each output; with --old, a second build (such as main's) measured in the same
run, the two taking turns, and each figure the median of --runs runs.
The journal (a collector's folder of 10 machines, 1,000,000 entries, made by
journal_fixture.py, or given with --journal) is read too where
systemd-journal-remote is installed.
Usage: from_bench.py PATH/TO/trellow-cli [ROWS] [--old PATH/TO/OLD/trellow-cli]
                     [--runs N] [--journal FOLDER] [--only SOURCE]"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

import journal_fixture

JOURNAL_ENTRIES = 1_000_000


def local(seconds):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(1797000000 + seconds))


def iso(seconds, ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(1797000000 + seconds)) + \
        ".%03d+01:00" % ms


def generate(folder, rows):
    """The same rows as a plain CSV file, a CSV file with details and JSON
    lines (every row ends 5 s after it starts, 100 rows a second)."""
    plain = os.path.join(folder, "plain.csv")
    details = os.path.join(folder, "details.csv")
    jsonl = os.path.join(folder, "events.jsonl")
    with open(plain, "w", newline="") as p, open(details, "w", newline="") as d, \
            open(jsonl, "w") as j:
        p.write("PID,Filename,Start,End\r\n")
        d.write("PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n")
        pending = []
        for row in range(rows):
            start = row // 100
            name = "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus-%d" % (row % 97)
            pid = 1000 + row % 4000000
            p.write("%d,%s,%s,%s\r\n" % (pid, name, local(start), local(start + 5)))
            d.write("%d,%s,%s,%s,%d,ann,%s -c file%d.cpp -o 'out put.o',exit 0,5000\r\n"
                    % (pid, name, local(start), local(start + 5), pid - 1, name, row))
            while pending and pending[0][0] <= start:
                j.write(pending.pop(0)[1])
            j.write('{"event":"START","pid":%d,"name":"%s","time":"%s","ppid":%d,"uid":1000,'
                    '"user":"ann","args":["%s","-c","file%d.cpp"],"name_source":"exe"}\n'
                    % (pid, name, iso(start, row % 1000), pid - 1, name, row))
            pending.append((start + 5, '{"event":"END","pid":%d,"name":"%s","time":"%s",'
                            '"exit_code":0,"duration_ms":5000,"name_source":"exe"}\n'
                            % (pid, name, iso(start + 5, row % 1000))))
        for _, line in pending:
            j.write(line)
    return {"plain CSV": (plain, rows), "details CSV": (details, rows),
            "JSON lines": (jsonl, rows)}


def measure(cli, args):
    """Wall time, CPU time and peak RSS of one run."""
    started = time.monotonic()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen([cli, *args], stdout=null)
        _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s %s failed with %d" % (cli, args, code))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("rows", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--old", help="a second trellow-cli, measured in turn with the first")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--journal", help="a folder journal_fixture.py made, read as it is")
    parser.add_argument("--only", help="this source alone (plain CSV, details CSV, ...)")
    options = parser.parse_args()
    builds = [("new", options.cli)] + ([("old", options.old)] if options.old else [])
    with tempfile.TemporaryDirectory(prefix="trellow-from-bench-") as folder:
        sources = generate(folder, options.rows)
        journal = options.journal
        if journal is None and os.access(journal_fixture.JOURNAL_REMOTE, os.X_OK):
            journal = journal_fixture.make(tempfile.mkdtemp(dir=folder), JOURNAL_ENTRIES)
        if journal is not None:
            sources["journal, 10 machines"] = (journal, JOURNAL_ENTRIES // 2)
        out = os.path.join(folder, "out.csv")
        outputs = [("text", []), ("jsonl --details", ["--format", "jsonl", "--details"]),
                   ("--csv", ["--quiet", "--csv", out]),
                   ("--csv --details", ["--quiet", "--details", "--csv", out])]
        print("rows/s by CPU time (by wall time), CPU (wall) seconds, peak RSS; median of %d run(s)%s"
              % (options.runs, ", new and old in turn" if options.old else ""))
        for source_name, (source, rows) in sources.items():
            if options.only and source_name != options.only:
                continue
            for output_name, args in outputs:
                results = {name: [] for name, _ in builds}
                for run in range(options.runs):
                    # Each run starts with the other build, so neither always
                    # meets the same moment of the machine's load.
                    for name, cli in (builds if run % 2 == 0 else builds[::-1]):
                        results[name].append(measure(cli, ["--from", source, *args]))
                line = "%-21s -> %-16s" % (source_name, output_name)
                for name, _ in builds:
                    wall = statistics.median(r[0] for r in results[name])
                    cpu = statistics.median(r[1] for r in results[name])
                    rss = max(r[2] for r in results[name])
                    line += "  %s %8.0f (%8.0f) %5.2f s (%5.2f s) %4.0f MiB" % (
                        name, rows / cpu, rows / wall, cpu, wall, rss / 1024)
                print(line, flush=True)


if __name__ == "__main__":
    main()
