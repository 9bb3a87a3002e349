#!/usr/bin/env python3
"""zvk with Debian's shared libcurl (as the packages ship it: a curl security update reaches it
without a rebuild of ours) against zvk with the lean static libcurl of scripts/lean-curl.sh (one
self-contained program, for people who want one): the start-up of `zvk --json status` against
zvk-sim, side by side.

Prints the medians of wall time and peak memory, and the shared libraries each loads.

    python3 bench/libcurl.py [--build build-release] [--runs 40]

The lean build goes into BUILD-lean; both are built when missing.
"""
import os
import subprocess
import sys

from benchlib import arguments, measure, medians, programs, scratch_environment, start_simulator


def loaded_libraries(program, env):
    """The shared objects the program loads, as the dynamic loader lists them."""
    out = subprocess.run(["ldd", program], env=env, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if "=>" in line or "ld-linux" in line]


def main():
    options = arguments(__doc__, 40)
    builds = {"Debian's libcurl": programs(options.build, ("zvk", "zvk-sim")),
              "lean static libcurl": programs(options.build + "-lean", ("zvk",), lean=True)}
    home, env = scratch_environment("zvk-bench-libcurl-")
    sim, port = start_simulator(builds["Debian's libcurl"]["zvk-sim"], env, "--model", "9")
    rows = []
    try:
        rss_file = os.path.join(home, "rss")
        for name, paths in builds.items():
            command = [paths["zvk"], "--address", "127.0.0.1", "--port", str(port), "--json",
                       "status"]
            measure(command, env, rss_file)  # warm the caches
            wall, _, rss = medians([measure(command, env, rss_file) for _ in range(options.runs)])
            libraries = loaded_libraries(paths["zvk"], env)
            rows.append((name, wall, rss, libraries, os.path.getsize(paths["zvk"])))
    finally:
        sim.terminate()
        sim.wait()
    print(f"zvk --json status, {options.runs} runs each, medians:")
    print("| libcurl | wall | peak RSS | shared libraries loaded | zvk's size |")
    print("|---|---|---|---|---|")
    for name, wall, rss, libraries, size in rows:
        print(f"| {name} | {wall * 1000:.1f} ms | {rss / 1024:.1f} MiB | {len(libraries)} | "
              f"{size / 1024 / 1024:.1f} MiB |")
    for name, _, _, libraries, _ in rows:
        print(f"{name}: {' '.join(os.path.basename(lib) for lib in libraries)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
