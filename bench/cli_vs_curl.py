#!/usr/bin/env python3
"""zvk --json status against curl fetching the same two pages, side by side.

Starts zvk-sim on loopback, then runs both commands in pairs (alternating which goes first),
and prints the medians of wall time, CPU time and peak memory, and the ratios zvk/curl.
Goals: wall time at most 1.25 times curl's, peak RSS at most 12 MiB.

    python3 bench/cli-vs-curl.py [--build build-release] [--runs 60]

It builds the release programs into the build folder when they are missing.
"""
import os
import statistics
import subprocess
import sys
import time

from benchlib import arguments, programs, scratch_environment



def measure(command, env, rss_file):
    """Wall seconds, CPU seconds and peak RSS in KiB of one run.

    GNU time reports the peak RSS: a child forked from this Python process would count
    Python's own memory as its peak. Both commands pay the same small wrapper."""
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + command, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss


def main():
    options = arguments(__doc__, 60)
    zvk, sim_path = programs(options.build)

    home, env = scratch_environment("zvk-bench-")
    sim = subprocess.Popen([sim_path, "--port", "0", "--model", "9"], env=env,
                           stdout=subprocess.PIPE, text=True)
    try:
        port = sim.stdout.readline().strip().rsplit(":", 1)[1]
        base = f"http://127.0.0.1:{port}"
        commands = {
            "curl": ["curl", "-s", "--http1.0", "-u", "admin:bench", "-o", "/dev/null",
                     "-o", "/dev/null", f"{base}/index.htm", f"{base}/support.htm"],
            "zvk": [zvk, "--address", "127.0.0.1", "--port", port, "--json", "status"],
        }
        results = {name: [] for name in commands}
        rss_file = os.path.join(home, "rss")
        for name, command in commands.items():  # warm the caches
            measure(command, env, rss_file)
        for run in range(options.runs):
            order = ["curl", "zvk"] if run % 2 == 0 else ["zvk", "curl"]
            for name in order:
                results[name].append(measure(commands[name], env, rss_file))
    finally:
        sim.terminate()
        sim.wait()

    medians = {name: [statistics.median(r[i] for r in runs) for i in range(3)]
               for name, runs in results.items()}
    print(f"{options.runs} paired runs, medians:")
    for name, (wall, cpu, rss) in medians.items():
        print(f"  {name:5} wall {wall * 1000:7.2f} ms   cpu {cpu * 1000:7.2f} ms   "
              f"peak RSS {rss / 1024:6.2f} MiB")
    wall_ratio = medians["zvk"][0] / medians["curl"][0]
    cpu_ratio = medians["zvk"][1] / max(medians["curl"][1], 1e-9)
    rss = medians["zvk"][2] / 1024
    print(f"zvk/curl: wall {wall_ratio:.2f}x (goal <= 1.25)   cpu {cpu_ratio:.2f}x   "
          f"zvk peak RSS {rss:.2f} MiB (goal <= 12)")
    met = wall_ratio <= 1.25 and rss <= 12
    print("goals met" if met else "goals NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
