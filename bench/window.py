#!/usr/bin/env python3
"""The window's start to its first status on screen, against a bare Qt window of thirty widgets.

Runs both on one Xvfb display, in turn: `zvk-switcher --demo` (its own simulated controller,
whose status it reads at once) until it says the first status is drawn (ZVK_TRACE_START), and
bench/bare_window.cpp until it says it is on screen. Goal: the window within 1.25 times the
bare one.

    python3 bench/window.py [--build build-release] [--runs 20]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

from benchlib import Figure, arguments, print_table, programs, scratch_environment


def until_said(command, env, words):
    """Seconds from starting `command` to its saying `words` on standard error."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        for line in process.stderr:
            if words in line:
                return time.perf_counter() - start
        sys.exit(f"{command[0]} ended without saying {words!r}")
    finally:
        process.kill()
        process.wait()
        process.stderr.close()


def start_display():
    for number in range(90, 120):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    return server, f":{number}"
                time.sleep(0.05)
            server.kill()
    sys.exit("no Xvfb display could be started")


def figures(build, runs):
    if shutil.which("Xvfb") is None:
        sys.exit("Xvfb is needed (scripts/deps.sh installs it)")
    paths = programs(build, ("zvk-switcher", "zvk-bench-bare-window"))
    _, env = scratch_environment("zvk-window-bench-")
    server, display = start_display()
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", ZVK_TRACE_START="1")
    commands = {
        "window": ([paths["zvk-switcher"], "--demo"], "first status drawn"),
        "bare": ([paths["zvk-bench-bare-window"]], "bare window drawn"),
    }
    try:
        times = {name: [] for name in commands}
        for command, words in commands.values():  # warm the caches
            until_said(command, env, words)
        for _ in range(runs):
            for name, (command, words) in commands.items():
                times[name].append(until_said(command, env, words))
    finally:
        server.kill()
        server.wait()
    window, bare = statistics.median(times["window"]), statistics.median(times["bare"])
    print(f"medians of {runs}: window to first status {window * 1000:.0f} ms, bare window "
          f"{bare * 1000:.0f} ms", file=sys.stderr)
    return [Figure("window start to first status vs a bare Qt window of 30 widgets",
                   "1.54x (190 vs 124 ms)", "<= 1.25x",
                   f"{window / bare:.2f}x ({window * 1000:.0f} vs {bare * 1000:.0f} ms)",
                   window / bare <= 1.25)]


def main():
    options = arguments(__doc__, 20)
    return print_table(figures(options.build, options.runs))


if __name__ == "__main__":
    sys.exit(main())
