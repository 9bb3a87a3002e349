#!/usr/bin/env python3
"""16 fence_zvk status reads at once, as a cluster fencing several nodes starts them, against one.

Starts zvk-sim on loopback and times, in turn, one `fence_zvk -o status` and sixteen started
together (each with its password on standard input, as the fencing daemon passes it), until
the last has ended. Goal: the sixteen in at most 4 times one.

    python3 bench/fence.py [--build build-release] [--runs 20]
"""
import statistics
import subprocess
import sys
import time

from benchlib import Figure, arguments, print_table, programs, scratch_environment, \
    start_simulator

AT_ONCE = 16


def timed_together(command, stdin, env, count):
    start = time.perf_counter()
    processes = [subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                 for _ in range(count)]
    for process in processes:
        process.stdin.write(stdin)
        process.stdin.close()
    for process in processes:
        if process.wait() != 0:
            sys.exit(f"fence_zvk failed: {process.stderr.read().decode()}")
        process.stderr.close()
    return time.perf_counter() - start


def figures(build, runs):
    paths = programs(build, ("fence_zvk", "zvk-sim"))
    _, env = scratch_environment("zvk-fence-bench-")
    sim, port = start_simulator(paths["zvk-sim"], env, "--model", "9")
    try:
        command = [paths["fence_zvk"]]
        stdin = (f"action=status\nipaddr=127.0.0.1\nipport={port}\nlogin=admin\n"
                 "passwd=bench\nport=1\n").encode()
        timed_together(command, stdin, env, AT_ONCE)  # warm the caches
        one, many = [], []
        for _ in range(runs):
            one.append(timed_together(command, stdin, env, 1))
            many.append(timed_together(command, stdin, env, AT_ONCE))
    finally:
        sim.terminate()
        sim.wait()
    one, many = statistics.median(one), statistics.median(many)
    print(f"fence_zvk -o status, medians of {runs}: one {one * 1000:.1f} ms, {AT_ONCE} at once "
          f"{many * 1000:.1f} ms", file=sys.stderr)
    return [Figure(f"{AT_ONCE} `fence_zvk -o status` at once vs one", "391 vs 33 ms (11.8x)",
                   "<= 4x one", f"{many * 1000:.0f} vs {one * 1000:.0f} ms "
                   f"({many / one:.1f}x)", many / one <= 4)]


def main():
    options = arguments(__doc__, 20)
    return print_table(figures(options.build, options.runs))


if __name__ == "__main__":
    sys.exit(main())
