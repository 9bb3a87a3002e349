#!/usr/bin/env python3
"""zvk over 1,000 and 256 controllers that each take 200 ms to answer, against one of them.

The controllers are replayed: one zvk-sim's own pages (status, support, registration), captured
byte for byte once, are served on as many loopback ports as there are controllers, each answer
sent 200 ms after its request, by one asyncio process (a thousand simulators would measure the
machine, not zvk). A controllers file names them ctl0001 on, and the script times, in turn:

  zvk --controllers FILE -c all --json status        for 1,000 and 256 controllers
  zvk --controllers FILE -c ctl0001 --json status    one controller

Goals: 1,000 in at most 1.0 s and 2.2 times one controller, 64 MiB and 2 CPU-seconds; 256 in at
most 0.6 s.

    python3 bench/fleet.py [--build build-release] [--runs 5]
"""
import asyncio
import base64
import multiprocessing
import os
import resource
import socket
import sys

from benchlib import Figure, arguments, measure, medians, print_table, programs, \
    scratch_environment, start_simulator

LATENCY = 0.2
PAGES = ("/index.htm", "/support.htm", "/register.htm")


def capture(port, path):
    """The simulator's whole answer to `path`, as it came over the wire."""
    with socket.create_connection(("127.0.0.1", port)) as s:
        credentials = base64.b64encode(b"admin:bench").decode()
        s.sendall(f"GET {path} HTTP/1.0\r\nAuthorization: Basic {credentials}\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return answer


def replay(pages, count, ports_out, latency=LATENCY):
    """Serves `pages` on `count` loopback ports, each answer after `latency`; sends the ports."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    async def answer(reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            path = head.split(b" ", 2)[1].split(b"?")[0].decode()
            await asyncio.sleep(latency)
            writer.write(pages.get(path, b"HTTP/1.0 404 Not Found\r\n\r\n"))
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, IndexError):
            pass
        finally:
            writer.close()

    async def serve():
        servers = [await asyncio.start_server(answer, "127.0.0.1", 0, backlog=64)
                   for _ in range(count)]
        ports_out.send([s.sockets[0].getsockname()[1] for s in servers])
        await asyncio.Event().wait()

    asyncio.run(serve())


def controllers_file(home, ports):
    path = os.path.join(home, "controllers.toml")
    with open(path, "w") as f:
        for i, port in enumerate(ports, 1):
            f.write(f'[controller.ctl{i:04d}]\naddress = "127.0.0.1:{port}"\n'
                    'password_env = "ZVK_PASSWORD"\n\n')
    return path


def figures(build, runs):
    paths = programs(build, ("zvk", "zvk-sim"))
    home, env = scratch_environment("zvk-fleet-bench-")
    sim, port = start_simulator(paths["zvk-sim"], env, "--model", "9")
    try:
        pages = {path: capture(port, path) for path in PAGES}
    finally:
        sim.terminate()
        sim.wait()

    results = {}
    for count in (1000, 256):
        receiving, sending = multiprocessing.Pipe(duplex=False)
        server = multiprocessing.Process(target=replay, args=(pages, count, sending), daemon=True)
        server.start()
        try:
            file = controllers_file(home, receiving.recv())
            zvk = [paths["zvk"], "--controllers", file, "--json", "status"]
            rss_file = os.path.join(home, "rss")
            commands = {count: zvk[:3] + ["-c", "all"] + zvk[3:],
                        1: zvk[:3] + ["-c", "ctl0001"] + zvk[3:]}
            for name, command in commands.items():
                results.setdefault(name, []).extend(
                    measure(command, env, rss_file) for _ in range(runs))
        finally:
            server.terminate()
            server.join()

    found = {name: medians(r) for name, r in results.items()}
    print(f"controllers answering after {LATENCY * 1000:.0f} ms, medians of {runs} runs:",
          file=sys.stderr)
    for name, (wall, cpu, rss) in sorted(found.items()):
        print(f"  {name:5} controllers  wall {wall * 1000:7.0f} ms   cpu {cpu * 1000:6.0f} ms   "
              f"peak RSS {rss / 1024:6.1f} MiB", file=sys.stderr)
    one, thousand, quarter = found[1], found[1000], found[256]
    ratio = thousand[0] / one[0]
    return [
        Figure("1,000 controllers at 200 ms, `zvk -c all --json status`: wall", "7.3-7.7 s",
               "<= 1.0 s, <= 2.2x one", f"{thousand[0]:.2f} s, {ratio:.1f}x one "
               f"({one[0]:.2f} s)", thousand[0] <= 1.0 and ratio <= 2.2),
        Figure("... peak RSS, CPU", "23 MiB", "<= 64 MiB, <= 2 CPU-s",
               f"{thousand[2] / 1024:.0f} MiB, {thousand[1]:.2f} CPU-s",
               thousand[2] / 1024 <= 64 and thousand[1] <= 2),
        Figure("256 controllers: wall", "1.9 s", "<= 0.6 s", f"{quarter[0]:.2f} s",
               quarter[0] <= 0.6),
    ]


def main():
    options = arguments(__doc__, 5)
    return print_table(figures(options.build, options.runs))


if __name__ == "__main__":
    sys.exit(main())
