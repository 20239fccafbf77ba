#!/usr/bin/env python3
"""trellow-cli --from: rows converted a second and the memory it took, for a
generated history of ROWS rows (default 1,000,000) in each saved form, to
each output. Usage: from_bench.py PATH/TO/trellow-cli [ROWS]"""
import os
import subprocess
import sys
import tempfile
import time

CLI = sys.argv[1]
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000


def local(seconds):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(1797000000 + seconds))


def iso(seconds, ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(1797000000 + seconds)) + \
        ".%03d+01:00" % ms


def generate(folder):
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
        for row in range(ROWS):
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
    return {"plain CSV": plain, "details CSV": details, "JSON lines": jsonl}


def measure(args):
    """Wall time, CPU time and peak RSS of one run."""
    started = time.monotonic()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen([CLI, *args], stdout=null)
        _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError("%s failed with %d" % (args, process.returncode))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    with tempfile.TemporaryDirectory(prefix="trellow-from-bench-") as folder:
        sources = generate(folder)
        print("%d rows; rows/s by wall time (by CPU time), peak RSS" % ROWS)
        for source_name, source in sources.items():
            size = os.path.getsize(source) / 2**20
            for output_name, args in [("text", []), ("jsonl --details", ["--format", "jsonl",
                                                                         "--details"]),
                                      ("--csv", ["--quiet", "--csv",
                                                 os.path.join(folder, "out.csv")]),
                                      ("--csv --details", ["--quiet", "--details", "--csv",
                                                           os.path.join(folder, "out.csv")])]:
                elapsed, cpu, rss = measure(["--from", source, *args])
                print("%-12s (%4.0f MiB) -> %-16s %9.0f rows/s (%9.0f) %6.0f MiB"
                      % (source_name, size, output_name, ROWS / elapsed, ROWS / cpu,
                         rss / 1024))


if __name__ == "__main__":
    main()
