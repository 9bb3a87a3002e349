#!/usr/bin/env python3
"""zvkd under the hostile neighbour of tests/serve/zvkd_hostile_test.py, measured: the same zvkd
(TLS, basic credentials, a soft limit of 1,024 open files, a live controller, a dead one, a
broker) and the same attacks, with the times the test only prints held against their goals.

  scrape under attack   GET /metrics from another address while each attack runs, median of 5
                        (goal: under 1 s each)
  unknown vs known user how long a wrong password takes to be refused for an unknown user and
                        for a known one, medians of 100, each from a fresh address so that no
                        block interferes (goal: within 1.5x of each other)
  guessers' CPU         zvkd's CPU time while 32 guessers run for 30 s
  command flood         1,000 MQTT commands: most threads zvkd had, switches it made, every one
                        recorded (goal: under 32 threads, no record lost)

    python3 bench/hostile.py [--build build-release]
"""
import importlib.util
import os
import statistics
import sys
import tempfile
import shutil
import time

from benchlib import Figure, arguments, print_table, programs
from zvkd import cpu_seconds

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
spec = importlib.util.spec_from_file_location(
    "hostile", os.path.join(ROOT, "tests", "serve", "zvkd_hostile_test.py"))
hostile = importlib.util.module_from_spec(spec)
spec.loader.exec_module(hostile)


def refusal_ms(zvkd, user, first_address):
    spent = []
    for i in range(100):
        source = f"127.0.{first_address + i // 250}.{1 + i % 250}"
        start = time.perf_counter()
        status, _ = zvkd.get("/metrics", hostile.basic(user, "wrong"), source, timeout=30)
        spent.append((time.perf_counter() - start) * 1000)
        assert status == 401, status
    return statistics.median(spent)


def figures(build):
    paths = programs(build, ("zvkd", "zvk-sim"))
    scratch = tempfile.mkdtemp(prefix="zvkd-hostile-")
    zvkd = hostile.Zvkd(paths["zvkd"], paths["zvk-sim"], scratch)
    rows = []
    try:
        for name, attack in hostile.ATTACKS:
            with attack(zvkd):
                seconds = statistics.median(zvkd.scrape() for _ in range(5))
            rows.append(Figure(f"a scrape under {name}", "-", "< 1 s", f"{seconds * 1000:.0f} ms",
                               seconds < 1))
        unknown = refusal_ms(zvkd, "nobody", 10)
        known = refusal_ms(zvkd, hostile.USER, 20)
        ratio = max(unknown, known) / min(unknown, known)
        rows.append(Figure("wrong password: unknown user vs known user", "0.17 vs 287 ms",
                           "within 1.5x", f"{unknown:.0f} vs {known:.0f} ms ({ratio:.2f}x)",
                           ratio <= 1.5))
        before = cpu_seconds(zvkd.zvkd.pid)
        with hostile.guessers(zvkd):
            time.sleep(30)
        spent = cpu_seconds(zvkd.zvkd.pid) - before
        rows.append(Figure("zvkd's CPU while 32 guessers run 30 s", "43 CPU-s", "-",
                           f"{spent:.1f} CPU-s", True))
        if zvkd.broker:
            most, switched = hostile.command_flood(zvkd)
            rows.append(Figure("1,000 MQTT commands: threads, switches made and recorded",
                               "409 threads, 661 records lost", "< 32 threads, none lost",
                               f"{most} threads, {switched} switches, all recorded", most < 32))
    finally:
        zvkd.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return rows


def main():
    options = arguments(__doc__, 1)
    return print_table(figures(options.build))


if __name__ == "__main__":
    sys.exit(main())
