#!/usr/bin/env python3
"""A clean Release build with the tests: how many CPU-seconds the compilers and linkers take.

Configures a fresh build folder (the lean libcurl, as the packages build), builds everything
with ninja, and prints the CPU-seconds of all it ran and the slowest units (from ninja's log).
Goal: at most 400 CPU-seconds.

    python3 bench/build.py [--build build-bench-clean]
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import time

from benchlib import ROOT, Figure, print_table



def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def slowest(folder, count):
    units = {}
    with open(os.path.join(folder, ".ninja_log")) as log:
        next(log)
        for line in log:
            start, end, _, output, _ = line.split("\t")
            units[output] = int(end) - int(start)
    return sorted(units.items(), key=lambda unit: -unit[1])[:count]


def figures(folder):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DZVK_BUILD_TESTS=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    before, start = children_cpu(), time.perf_counter()
    subprocess.run(["ninja", "-C", folder], check=True, stdout=subprocess.DEVNULL)
    cpu, wall = children_cpu() - before, time.perf_counter() - start
    print(f"clean Release build with tests: {cpu:.0f} CPU-s, {wall:.0f} s on {os.cpu_count()} "
          "cores; slowest units (wall ms):", file=sys.stderr)
    for output, ms in slowest(folder, 12):
        print(f"  {ms:6d}  {output}", file=sys.stderr)
    shutil.rmtree(folder, ignore_errors=True)
    return [Figure("clean Release build with tests", "594 CPU-s", "<= 400 CPU-s",
                   f"{cpu:.0f} CPU-s", cpu <= 400)]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench-clean"))
    return print_table(figures(parser.parse_args().build))


if __name__ == "__main__":
    sys.exit(main())
