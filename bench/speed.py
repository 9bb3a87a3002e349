#!/usr/bin/env python3
"""Every speed goal in one run, side by side: the fan-out over 1,000 and 256 controllers, zvk
against curl, sixteen fence_zvk at once, the window's start, zvkd over 256 controllers, and
(unless --no-build-time) a clean build's CPU-seconds. Prints one Markdown table (measure,
before, goal, now, met), which is the README's speed section; exits 1 when a goal is missed.

    python3 bench/speed.py [--build build-release] [--no-build-time]
"""
import argparse
import os
import sys

import build
import cli_vs_curl
import fence
import fleet
import window
import zvkd
from benchlib import ROOT, print_table


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--no-build-time", action="store_true")
    options = parser.parse_args()
    figures = fleet.figures(options.build, 5)
    figures += cli_vs_curl.figures(options.build, 60)
    figures += fence.figures(options.build, 20)
    figures += window.figures(options.build, 20)
    figures += zvkd.figures(options.build)
    if not options.no_build_time:
        figures += build.figures(os.path.join(ROOT, "build-bench-clean"))
    print(f"On {os.cpu_count()} cores ({os.uname().machine}):")
    return print_table(figures)


if __name__ == "__main__":
    sys.exit(main())
