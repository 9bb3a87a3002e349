#!/usr/bin/env python3
"""zvkd watching 256 controllers every 15 s, with a real MQTT broker beside it.

255 controllers are replayed as in fleet.py (one zvk-sim's pages served on as many loopback
ports, each answer after 200 ms); one more is a real zvk-sim, for a command to switch. The
script lets zvkd settle for one interval, then measures over the next four:

  CPU      zvkd's user+system time over the window, as a share of one core
  memory   zvkd's resident set at the end (and its peak)
  scrape   GET /metrics for all 256, median of 50, as a client on the same machine sees it
  command  OFF published to the state message OFF, median of 10 (the simulator has no pause
           of its own for on and off, so this is all zvkd and the broker)

Goals: under 2 % of one core, under 48 MiB, a scrape under 10 ms, a command within the
controller's own pause plus 50 ms.

    python3 bench/zvkd.py [--build build-release]
"""
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

import fleet
from benchlib import Figure, arguments, print_table, programs, scratch_environment, \
    start_simulator

COUNT = 256
INTERVAL = 15


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def scrape_ms(port, times=50):
    spent = []
    for _ in range(times):
        start = time.perf_counter()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics") as reply:
            reply.read()
        spent.append((time.perf_counter() - start) * 1000)
    return statistics.median(spent)


def command_ms(broker, times=10):
    """From publishing a command to seeing its state, over a publisher and a subscriber that run
    throughout (so no process start is counted)."""
    watcher = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker), "-t",
                                "zvk/real/1/state"], stdout=subprocess.PIPE, text=True)
    sender = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker), "-t",
                               "zvk/real/1/set", "-l"], stdin=subprocess.PIPE, text=True)
    try:
        watcher.stdout.readline()  # the retained state
        spent = []
        for i in range(times):
            payload = "OFF" if i % 2 == 0 else "ON"
            start = time.perf_counter()
            sender.stdin.write(payload + "\n")
            sender.stdin.flush()
            while watcher.stdout.readline().strip() != payload:
                pass
            spent.append((time.perf_counter() - start) * 1000)
            time.sleep(0.2)
        return statistics.median(spent)
    finally:
        sender.kill()
        watcher.kill()


def figures(build):
    if shutil.which("mosquitto") is None:
        sys.exit("bench/zvkd.py needs mosquitto and its clients (scripts/deps.sh)")
    paths = programs(build, ("zvkd", "zvk-sim"))
    home, env = scratch_environment("zvkd-bench-")
    env["RACK_PW"] = "bench"
    started = []
    try:
        sim, sim_port = start_simulator(paths["zvk-sim"], env, "--model", "9")
        started.append(sim)
        pages = {path: fleet.capture(sim_port, path) for path in fleet.PAGES}
        receiving, sending = multiprocessing.Pipe(duplex=False)
        replayer = multiprocessing.Process(target=fleet.replay,
                                           args=(pages, COUNT - 1, sending), daemon=True)
        replayer.start()
        ports = receiving.recv()
        broker, http = free_port(), free_port()
        with open(os.path.join(home, "broker.conf"), "w") as f:
            f.write(f"listener {broker} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        started.append(subprocess.Popen(["mosquitto", "-c", os.path.join(home, "broker.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        file = os.path.join(home, "controllers.toml")
        with open(file, "w") as f:
            f.write(f'[controller.real]\naddress = "127.0.0.1:{sim_port}"\n'
                    'password_env = "RACK_PW"\n')
            for i, port in enumerate(ports, 1):
                f.write(f'[controller.ctl{i:04d}]\naddress = "127.0.0.1:{port}"\n'
                        'password_env = "RACK_PW"\n')
            f.write(f'[serve]\nlisten = "127.0.0.1:{http}"\ninterval = "{INTERVAL}s"\n'
                    f'[mqtt]\nbroker = "mqtt://127.0.0.1:{broker}"\ncommands = ["real:1"]\n')
        os.chmod(file, 0o600)
        zvkd = subprocess.Popen([paths["zvkd"], "--controllers", file], env=env,
                                stderr=subprocess.DEVNULL)
        started.append(zvkd)
        time.sleep(INTERVAL + 2)
        scrape = scrape_ms(http)
        command = command_ms(broker)
        cpu_before, wall_before = cpu_seconds(zvkd.pid), time.monotonic()
        time.sleep(4 * INTERVAL)
        share = (cpu_seconds(zvkd.pid) - cpu_before) / (time.monotonic() - wall_before) * 100
        rss, peak = memory_kib(zvkd.pid)
        replayer.terminate()
    finally:
        for process in started:
            process.terminate()
            process.wait()
    print(f"zvkd with {COUNT} controllers every {INTERVAL} s: {share:.2f} % of one core, "
          f"{rss / 1024:.1f} MiB resident ({peak / 1024:.1f} MiB peak), scrape {scrape:.2f} ms, "
          f"command {command:.1f} ms", file=sys.stderr)
    return [
        Figure(f"zvkd, {COUNT} controllers every {INTERVAL} s: CPU, resident", "-",
               "< 2 % of a core, < 48 MiB", f"{share:.2f} %, {rss / 1024:.1f} MiB",
               share < 2 and rss / 1024 < 48),
        Figure("... a scrape of /metrics", "-", "< 10 ms", f"{scrape:.2f} ms", scrape < 10),
        Figure("... an MQTT command to its state (no pause of the controller's own)", "-",
               "< 50 ms", f"{command:.1f} ms", command < 50),
    ]


def main():
    options = arguments(__doc__, 1)
    return print_table(figures(options.build))


if __name__ == "__main__":
    sys.exit(main())
