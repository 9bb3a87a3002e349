#!/usr/bin/env python3
"""zvkd under a hostile neighbour on loopback. Each attack runs from 127.0.0.1 against zvkd's TLS
listener while a monitoring server's scrape comes from 127.0.0.2 (another client to zvkd's
limits): the scrape must be answered, and the attacker must get no more than its share.

The time a scrape takes under each attack is printed; bench/hostile.py measures it against the
goal. Usage: zvkd_hostile_test.py ZVKD ZVK_SIM"""

import contextlib
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ZVKD, SIM = (os.path.abspath(p) for p in sys.argv[1:3])
ATTACKER, SCRAPER = "127.0.0.1", "127.0.0.2"
PER_CLIENT = 64  # zvkd's connections per client


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, limit=15.0):
    deadline = time.monotonic() + limit
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {limit} s: {what}")
        time.sleep(0.1)


def connect(port, source=ATTACKER):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s


def scrape(port, context, timeout=5.0):
    """A scrape of /metrics from the scraper's address: (status line, seconds it took)."""
    start = time.monotonic()
    with connect(port, SCRAPER) as raw:
        raw.settimeout(timeout)
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(b"GET /metrics HTTP/1.1\r\nHost: zvkd\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    break
                reply += chunk
    assert b"zvk_up{" in reply, reply[:200]
    return reply.split(b"\r\n", 1)[0].decode(), time.monotonic() - start


def still_open(sockets):
    """How many of the sockets the server has not closed."""
    open_count = 0
    for s in sockets:
        s.setblocking(False)
        try:
            open_count += 1 if s.recv(1) != b"" else 0
        except BlockingIOError:
            open_count += 1
        except OSError:
            pass
    return open_count


@contextlib.contextmanager
def slow_heads(port):
    """Clients that send their request a byte at a time and never finish it."""
    sockets = [connect(port) for _ in range(40)]
    stop = threading.Event()

    def trickle():
        while not stop.wait(0.3):
            for s in sockets:
                with contextlib.suppress(OSError):
                    s.send(b"X")
    threading.Thread(target=trickle, daemon=True).start()
    try:
        yield
    finally:
        stop.set()
        for s in sockets:
            s.close()


@contextlib.contextmanager
def many_connections(port):
    """200 connections from one address that say nothing."""
    sockets = []
    for _ in range(200):
        with contextlib.suppress(OSError):
            sockets.append(connect(port))
    time.sleep(0.5)
    try:
        yield
        held = still_open(sockets)
        assert held <= PER_CLIENT, f"one client holds {held} connections"
        print(f"  the attacker holds {held} of its 200 connections")
    finally:
        for s in sockets:
            s.close()


@contextlib.contextmanager
def stalled_handshakes(port):
    """TLS handshakes that stop half way: a ClientHello's first bytes, then nothing."""
    hello = bytes.fromhex("16030100c8010000c40303") + os.urandom(20)
    sockets = [connect(port) for _ in range(40)]
    for s in sockets:
        s.sendall(hello)
    try:
        yield
    finally:
        for s in sockets:
            s.close()


@contextlib.contextmanager
def garbage(port):
    """Requests that are no TLS and no HTTP, and heads far past any limit, sent again and
    again."""
    stop = threading.Event()

    def send():
        while not stop.is_set():
            for payload in (b"NONSENSE\r\n\r\n", b"GET / HTTP/1.1\r\nX: " + b"x" * 100000,
                            os.urandom(4096)):
                with contextlib.suppress(OSError), connect(port) as s:
                    s.sendall(payload)
    threading.Thread(target=send, daemon=True).start()
    try:
        yield
    finally:
        stop.set()


ATTACKS = [
    ("slow heads", slow_heads),
    ("200 connections from one address", many_connections),
    ("TLS handshakes that never finish", stalled_handshakes),
    ("malformed and oversize requests", garbage),
]


def main():
    scratch = tempfile.mkdtemp()
    processes = []
    try:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", f"{scratch}/key.pem", "-out", f"{scratch}/cert.pem"],
                       check=True, capture_output=True)
        sim_port, port = free_port(), free_port()
        environment = {**os.environ, "ZVK_SIM_PASSWORD": "secret", "RACK_PW": "secret"}
        processes.append(subprocess.Popen([SIM, "--port", str(sim_port)], env=environment,
                                          stdout=subprocess.DEVNULL))
        controllers = os.path.join(scratch, "controllers.toml")
        with open(controllers, "w") as f:
            f.write(f'[serve]\nlisten = "127.0.0.1:{port}"\ninterval = "1s"\n'
                    f'tls_cert = "{scratch}/cert.pem"\ntls_key = "{scratch}/key.pem"\n\n'
                    f'[controller.rack1]\naddress = "127.0.0.1:{sim_port}"\n'
                    'password_env = "RACK_PW"\n')
        os.chmod(controllers, 0o600)
        zvkd = subprocess.Popen([ZVKD, "--controllers", controllers], env=environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.append(zvkd)
        context = ssl.create_default_context(cafile=f"{scratch}/cert.pem")

        def answers():
            try:
                scrape(port, context)
                return True
            except (OSError, AssertionError):
                return False
        wait_for("zvkd answers a scrape", answers)
        for name, attack in ATTACKS:
            with attack(port):
                status, seconds = scrape(port, context)
                assert status.endswith(" 200 OK"), f"{name}: {status}"
                print(f"{name}: a scrape answered in {seconds * 1000:.0f} ms")
        zvkd.send_signal(signal.SIGTERM)
        assert zvkd.wait(timeout=10) == 0, zvkd.stderr.read()
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("zvkd under attack: every scrape answered, no client past its share")
    return 0


if __name__ == "__main__":
    sys.exit(main())
