#!/usr/bin/env python3
"""zvk --json status against curl fetching the same two pages, side by side.

Starts zvk-sim on loopback, then runs both commands in pairs (alternating which goes first),
and prints the medians of wall time, CPU time and peak memory, and the ratios zvk/curl.
Goals: wall time at most 0.6 times curl's, peak RSS at most 6 MiB.

    python3 bench/cli_vs_curl.py [--build build-release] [--runs 60]

It builds the release programs into the build folder when they are missing.
"""
import os
import sys

from benchlib import Figure, arguments, measure, medians, print_table, programs, \
    scratch_environment, start_simulator


def figures(build, runs):
    paths = programs(build, ("zvk", "zvk-sim"))
    home, env = scratch_environment("zvk-bench-")
    sim, port = start_simulator(paths["zvk-sim"], env, "--model", "9")
    try:
        base = f"http://127.0.0.1:{port}"
        commands = {
            "curl": ["curl", "-s", "--http1.0", "-u", "admin:bench", "-o", "/dev/null",
                     "-o", "/dev/null", f"{base}/index.htm", f"{base}/support.htm"],
            "zvk": [paths["zvk"], "--address", "127.0.0.1", "--port", str(port), "--json",
                    "status"],
        }
        results = {name: [] for name in commands}
        rss_file = os.path.join(home, "rss")
        for command in commands.values():  # warm the caches
            measure(command, env, rss_file)
        for run in range(runs):
            order = ["curl", "zvk"] if run % 2 == 0 else ["zvk", "curl"]
            for name in order:
                results[name].append(measure(commands[name], env, rss_file))
    finally:
        sim.terminate()
        sim.wait()

    found = {name: medians(r) for name, r in results.items()}
    print(f"zvk --json status and curl, {runs} paired runs, medians:", file=sys.stderr)
    for name, (wall, cpu, rss) in found.items():
        print(f"  {name:5} wall {wall * 1000:7.2f} ms   cpu {cpu * 1000:7.2f} ms   "
              f"peak RSS {rss / 1024:6.2f} MiB", file=sys.stderr)
    ratio = found["zvk"][0] / found["curl"][0]
    rss = found["zvk"][2] / 1024
    return [Figure("`zvk --json status` wall time vs curl's", "1.00x", "<= 0.6x",
                   f"{ratio:.2f}x ({found['zvk'][0] * 1000:.1f} vs "
                   f"{found['curl'][0] * 1000:.1f} ms)", ratio <= 0.6),
            Figure("`zvk --json status` peak RSS", "12.1 MiB", "<= 6 MiB", f"{rss:.1f} MiB",
                   rss <= 6)]


def main():
    options = arguments(__doc__, 60)
    return print_table(figures(options.build, options.runs))


if __name__ == "__main__":
    sys.exit(main())
