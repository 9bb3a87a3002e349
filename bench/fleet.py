#!/usr/bin/env python3
"""zvk over 64 controllers at once, against one controller and against xargs -P16.

Starts 64 zvk-sim processes on loopback, each answering every request after 200 ms
(--latency 200), writes a controllers file naming them sim01 to sim64, and times, side by side
in one run (medians of --runs rounds, the three commands in turn):

  fleet   zvk -c 'sim[01-64]' --json status
  (a)     zvk --address 127.0.0.1:PORT --json status        one controller
  (b)     xargs -P16 zvk --address ... --json status         one process per controller

Goals: fleet at most 3 times (a), and at least 4 times faster than (b). It also times the fleet
with --parallel 32: two rounds of controllers, which cannot be 4 times faster than (b)'s four
rounds of 16.

    python3 bench/fleet.py [--build build-release] [--runs 5]
"""
import os
import statistics
import subprocess
import sys
import time

from benchlib import arguments, programs, scratch_environment

COUNT = 64


def timed(command, env, shell=False):
    start = time.perf_counter()
    done = subprocess.run(command, env=env, shell=shell, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {command}\n{done.stderr}")
    return elapsed


def main():
    options = arguments(__doc__, 5)
    zvk, sim_path = programs(options.build)

    home, env = scratch_environment("zvk-fleet-bench-")
    sims = [subprocess.Popen([sim_path, "--port", "0", "--model", "9", "--latency", "200"],
                             env=env, stdout=subprocess.PIPE, text=True) for _ in range(COUNT)]
    try:
        ports = [s.stdout.readline().strip().rsplit(":", 1)[1] for s in sims]
        controllers = os.path.join(home, "controllers.toml")
        with open(controllers, "w") as f:
            for i, port in enumerate(ports, 1):
                f.write(f'[controller.sim{i:02d}]\naddress = "127.0.0.1:{port}"\n'
                        'password_env = "ZVK_PASSWORD"\n\n')
        addresses = os.path.join(home, "addresses")
        with open(addresses, "w") as f:
            f.write("".join(f"127.0.0.1:{port}\n" for port in ports))

        commands = {
            "fleet": ([zvk, "--controllers", controllers, "-c", f"sim[01-{COUNT}]", "--json",
                       "status"], False),
            "fleet --parallel 32": ([zvk, "--controllers", controllers, "-c",
                                     f"sim[01-{COUNT}]", "--parallel", "32", "--json", "status"],
                                    False),
            "(a) one": ([zvk, "--address", f"127.0.0.1:{ports[0]}", "--json", "status"], False),
            "(b) xargs -P16": (f"xargs -P16 -I@ {zvk} --address @ --json status < {addresses}",
                               True),
        }
        times = {name: [] for name in commands}
        for _ in range(options.runs):
            for name, (command, shell) in commands.items():
                times[name].append(timed(command, env, shell))
    finally:
        for s in sims:
            s.terminate()
        for s in sims:
            s.wait()

    medians = {name: statistics.median(t) for name, t in times.items()}
    print(f"{COUNT} simulated controllers, 200 ms per request, medians of {options.runs} rounds:")
    for name, seconds in medians.items():
        print(f"  {name:22} {seconds * 1000:8.0f} ms")
    fleet, one, xargs = medians["fleet"], medians["(a) one"], medians["(b) xargs -P16"]
    print(f"fleet / (a): {fleet / one:.2f}x (goal <= 3)   (b) / fleet: {xargs / fleet:.2f}x "
          f"(goal >= 4)")
    half = medians["fleet --parallel 32"]
    print(f"with --parallel 32: / (a) {half / one:.2f}x   (b) / it {xargs / half:.2f}x")
    met = fleet / one <= 3 and xargs / fleet >= 4
    print("goals met" if met else "goals NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
