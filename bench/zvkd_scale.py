#!/usr/bin/env python3
"""zvkd at fleet scale: 1,000, 4,000 and 10,000 controllers, each read every 15 s, each
answering after 50 ms.

The controllers are replayed as in fleet.py (one zvk-sim's pages on as many loopback ports,
served by asyncio processes of their own, so the replay does not count as zvkd). For each
size, zvkd is started, left one interval to identify every controller, then measured over the
next two intervals (zvkd's own user+system time from /proc):

  CPU       zvkd's CPU time as a share of one core
  per read  zvkd's CPU time divided by the reads it made (zvk_reads_total before and after)
  RSS       zvkd's resident set at the end
  scrape    GET /metrics with every controller in it, median of 10

Goals: 10,000 every 15 s within 25 % of one core and 256 MiB; CPU per read at 10,000 within
1.25x the figure at 1,000; a scrape at 10,000 within 100 ms; and, as checked, at 4,000 at most
10 % of one core and CPU per read within 1.25x of 1,000's.

    python3 bench/zvkd_scale.py [--build build-release] [--sizes 1000,4000,10000]
"""
import argparse
import multiprocessing
import os
import re
import resource
import statistics
import subprocess
import sys
import time
import urllib.request

import fleet
from benchlib import ROOT, programs, scratch_environment, start_simulator
from zvkd import cpu_seconds, free_port, memory_kib

INTERVAL = 15
LATENCY = 0.05
PER_REPLAYER = 2500  # ports one asyncio process serves


def reads_so_far(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=30) as reply:
        text = reply.read().decode()
    return sum(float(v) for v in re.findall(r'^zvk_reads_total\{[^}]*\} (\S+)$', text, re.M))


def scrape_ms(port, times=10):
    spent = []
    for _ in range(times):
        start = time.perf_counter()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=30) as reply:
            reply.read()
        spent.append((time.perf_counter() - start) * 1000)
    return statistics.median(spent)


def replayers(pages, count):
    """Asyncio processes serving `count` ports between them; the processes and the ports."""
    processes, ports = [], []
    for start in range(0, count, PER_REPLAYER):
        receiving, sending = multiprocessing.Pipe(duplex=False)
        process = multiprocessing.Process(
            target=fleet.replay, args=(pages, min(PER_REPLAYER, count - start), sending, LATENCY),
            daemon=True)
        process.start()
        processes.append(process)
        ports += receiving.recv()
    return processes, ports


def measure(paths, env, home, pages, count):
    processes, ports = replayers(pages, count)
    zvkd = None
    try:
        http = free_port()
        file = os.path.join(home, f"controllers-{count}.toml")
        with open(file, "w") as f:
            for i, port in enumerate(ports, 1):
                f.write(f'[controller.ctl{i:05d}]\naddress = "127.0.0.1:{port}"\n'
                        'password_env = "RACK_PW"\n')
            f.write(f'[serve]\nlisten = "127.0.0.1:{http}"\ninterval = "{INTERVAL}s"\n')
        os.chmod(file, 0o600)
        zvkd = subprocess.Popen([paths["zvkd"], "--controllers", file], env=env,
                                stderr=subprocess.DEVNULL)
        time.sleep(INTERVAL + 3)
        reads_before, cpu_before = reads_so_far(http), cpu_seconds(zvkd.pid)
        wall_before = time.monotonic()
        time.sleep(2 * INTERVAL)
        cpu = cpu_seconds(zvkd.pid) - cpu_before
        wall = time.monotonic() - wall_before
        reads = reads_so_far(http) - reads_before
        rss, _ = memory_kib(zvkd.pid)
        scrape = scrape_ms(http)
    finally:
        if zvkd is not None:
            zvkd.terminate()
            zvkd.wait()
        for process in processes:
            process.terminate()
    return {"count": count, "share": cpu / wall * 100, "per_read_ms": cpu / max(reads, 1) * 1000,
            "reads_per_s": reads / wall, "rss_mib": rss / 1024, "scrape_ms": scrape}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--sizes", default="1000,4000,10000")
    options = parser.parse_args()
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    paths = programs(options.build, ("zvkd", "zvk-sim"))
    home, env = scratch_environment("zvkd-scale-")
    env["RACK_PW"] = "bench"
    sim, sim_port = start_simulator(paths["zvk-sim"], env, "--model", "9")
    try:
        pages = {path: fleet.capture(sim_port, path) for path in fleet.PAGES}
    finally:
        sim.terminate()
        sim.wait()
    rows = [measure(paths, env, home, pages, int(n)) for n in options.sizes.split(",")]
    print(f"zvkd, every controller read every {INTERVAL} s, each answering after "
          f"{LATENCY * 1000:.0f} ms ({os.cpu_count()} cores):")
    print(f"| controllers | reads/s | zvkd CPU, % of one core | CPU per read | RSS | scrape |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['count']:,} | {r['reads_per_s']:.0f} | {r['share']:.2f} | "
              f"{r['per_read_ms']:.3f} ms | {r['rss_mib']:.1f} MiB | {r['scrape_ms']:.1f} ms |")
    base = rows[0]
    failed = False
    for r in rows[1:]:
        ratio = r["per_read_ms"] / base["per_read_ms"]
        print(f"CPU per read at {r['count']:,} is {ratio:.2f}x the figure at {base['count']:,} "
              f"(goal: at most 1.25x)")
        failed = failed or ratio > 1.25
    for r in rows:
        if r["count"] == 4000 and r["share"] > 10:
            print("at 4,000: more than 10 % of one core")
            failed = True
        if r["count"] == 10000 and (r["share"] > 25 or r["rss_mib"] > 256 or r["scrape_ms"] > 100):
            print("at 10,000: past 25 % of one core, 256 MiB or a 100 ms scrape")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
