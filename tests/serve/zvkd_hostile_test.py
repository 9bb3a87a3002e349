#!/usr/bin/env python3
"""zvkd under a hostile neighbour on loopback. zvkd listens with TLS and basic credentials,
under the usual soft limit of 1,024 open files, watching a simulated controller and a dead one,
and bridges to a real MQTT broker. Each attack runs from 127.0.0.1 (or many loopback addresses)
while a monitoring server's scrape comes from 127.0.0.2: the scrape must be answered, the
attacker must get no more than its share, and the controller's reads must not suffer.

What each attack costs the scrape in time is printed; bench/hostile.py measures it against the
goals, with these same attacks. Usage: zvkd_hostile_test.py ZVKD ZVK_SIM"""

import base64
import contextlib
import json
import os
import re
import resource
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ZVKD, SIM = (os.path.abspath(p) for p in sys.argv[1:3]) if __name__ == "__main__" else (None, None)
ATTACKER, SCRAPER = "127.0.0.1", "127.0.0.2"
PER_CLIENT = 64  # zvkd's connections per client
USER, PASSWORD = "prom", "pr0m-s3cret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, limit=15.0):
    deadline = time.monotonic() + limit
    while not (value := check()):
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {limit} s: {what}")
        time.sleep(0.1)
    return value


def connect(port, source=ATTACKER):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


class Zvkd:
    """zvkd with TLS, basic credentials, a real controller (rack1), a dead one (dead), a broker
    where mosquitto is installed, and an audit file; started under a soft limit of 1,024 open
    files (the hard limit as it is)."""

    def __init__(self, zvkd, sim, scratch):
        self.scratch, self.processes = scratch, []
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", f"{scratch}/key.pem", "-out", f"{scratch}/cert.pem"],
                       check=True, capture_output=True)
        hashed = subprocess.run([zvkd, "--hash-password"], input=PASSWORD + "\n", check=True,
                                capture_output=True, text=True).stdout.strip()
        self.port, sim_port = free_port(), free_port()
        self.dead = socket.socket()  # accepts, and never answers
        self.dead.bind(("127.0.0.1", 0))
        self.dead.listen(512)
        environment = {**os.environ, "ZVK_SIM_PASSWORD": "secret", "RACK_PW": "secret"}
        self.processes.append(subprocess.Popen([sim, "--port", str(sim_port)], env=environment,
                                               stdout=subprocess.DEVNULL))
        self.broker = None
        mqtt = ""
        if shutil.which("mosquitto"):
            self.broker = free_port()
            with open(f"{scratch}/broker.conf", "w") as f:
                f.write(f"listener {self.broker} 127.0.0.1\nallow_anonymous true\n"
                        "persistence false\n")
            self.processes.append(subprocess.Popen(["mosquitto", "-c", f"{scratch}/broker.conf"],
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
            mqtt = (f'[mqtt]\nbroker = "mqtt://127.0.0.1:{self.broker}"\n'
                    'commands = ["rack1:all"]\n')
        self.audit = f"{scratch}/audit.jsonl"
        controllers = os.path.join(scratch, "controllers.toml")
        with open(controllers, "w") as f:
            f.write(f'audit_log = "{self.audit}"\n'
                    f'[serve]\nlisten = "127.0.0.1:{self.port}"\ninterval = "1s"\n'
                    f'tls_cert = "{scratch}/cert.pem"\ntls_key = "{scratch}/key.pem"\n'
                    f'basic_auth = {{ {USER} = "{hashed}" }}\n'
                    f'[controller.rack1]\naddress = "127.0.0.1:{sim_port}"\n'
                    'password_env = "RACK_PW"\n'
                    f'[controller.dead]\naddress = "127.0.0.1:{self.dead.getsockname()[1]}"\n'
                    'password_env = "RACK_PW"\n' + mqtt)
        os.chmod(controllers, 0o600)
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        self.log = open(f"{scratch}/zvkd.log", "wb")
        self.zvkd = subprocess.Popen(["prlimit", f"--nofile=1024:{hard}", zvkd, "--controllers",
                                      controllers], env=environment,
                                     stdout=subprocess.DEVNULL, stderr=self.log)
        self.processes.append(self.zvkd)
        self.context = ssl.create_default_context(cafile=f"{scratch}/cert.pem")

        def answers():
            with contextlib.suppress(OSError, AssertionError):
                return "rack1" in self.get("/metrics")[1]
        wait_for("zvkd answers a scrape with rack1's reading", answers)

    def get(self, path, authorization=None, source=SCRAPER, timeout=5.0, headers=""):
        """One request over TLS: (status code, body)."""
        authorization = authorization or basic(USER, PASSWORD)
        with connect(self.port, source) as raw:
            raw.settimeout(timeout)
            with self.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                tls.sendall(f"GET {path} HTTP/1.1\r\nHost: zvkd\r\nConnection: close\r\n"
                            f"Authorization: {authorization}\r\n{headers}\r\n".encode())
                reply = b""
                while chunk := tls.recv(65536):
                    reply += chunk
        head, _, body = reply.partition(b"\r\n\r\n")
        return int(head.split(b" ", 2)[1]), body.decode(errors="replace")

    def scrape(self):
        """A scrape of /metrics from the scraper's address: seconds it took."""
        start = time.monotonic()
        status, body = self.get("/metrics")
        assert status == 200 and "zvk_up{" in body, (status, body[:200])
        return time.monotonic() - start

    def said(self):
        with open(f"{self.scratch}/zvkd.log", encoding="utf-8", errors="replace") as f:
            return f.read()

    def threads(self):
        with open(f"/proc/{self.zvkd.pid}/status") as f:
            return int(re.search(r"^Threads:\s+(\d+)", f.read(), re.M).group(1))

    def stop(self):
        if self.zvkd.poll() is None:
            self.zvkd.send_signal(signal.SIGTERM)
            assert self.zvkd.wait(timeout=15) == 0, self.said()
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.dead.close()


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
def slow_heads(zvkd):
    """Clients that send their request a byte at a time and never finish it."""
    sockets = [connect(zvkd.port) for _ in range(40)]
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
def many_connections(zvkd):
    """200 connections from one address that say nothing."""
    sockets = []
    for _ in range(200):
        with contextlib.suppress(OSError):
            sockets.append(connect(zvkd.port))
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
def many_addresses(zvkd):
    """Idle connections from 17 loopback addresses, as many as each may open, with zvkd's soft
    limit of open files at 1,024: the scraper still gets in, and the controller's reads still
    find sockets."""
    sockets = []
    for host in range(10, 27):
        for _ in range(PER_CLIENT):
            with contextlib.suppress(OSError):
                sockets.append(connect(zvkd.port, f"127.0.0.{host}"))
    time.sleep(2.5)  # the controller is read every second meanwhile
    try:
        yield
        held = still_open(sockets)
        print(f"  17 addresses hold {held} of their {len(sockets)} connections")
        metrics = zvkd.get("/metrics")[1]
        assert 'zvk_up{controller="rack1"} 1' in metrics, metrics
        assert 'zvk_read_failures_in_a_row{controller="rack1"} 0' in metrics, metrics
    finally:
        for s in sockets:
            s.close()


@contextlib.contextmanager
def stalled_handshakes(zvkd):
    """TLS handshakes that stop half way: a ClientHello's first bytes, then nothing."""
    hello = bytes.fromhex("16030100c8010000c40303") + os.urandom(20)
    sockets = [connect(zvkd.port) for _ in range(40)]
    for s in sockets:
        s.sendall(hello)
    try:
        yield
    finally:
        for s in sockets:
            s.close()


@contextlib.contextmanager
def garbage(zvkd):
    """Requests that are no TLS and no HTTP, and heads far past any limit, sent again and
    again."""
    stop = threading.Event()

    def send():
        while not stop.is_set():
            for payload in (b"NONSENSE\r\n\r\n", b"GET / HTTP/1.1\r\nX: " + b"x" * 100000,
                            os.urandom(4096)):
                with contextlib.suppress(OSError), connect(zvkd.port) as s:
                    s.sendall(payload)
    threading.Thread(target=send, daemon=True).start()
    try:
        yield
    finally:
        stop.set()


@contextlib.contextmanager
def guessers(zvkd, count=32):
    """Clients that guess the password as fast as zvkd answers them: blocked after their
    failures (said once in the log), at no cost to the scraper, whose credentials zvkd checked
    once and remembers."""
    stop = threading.Event()
    statuses = []
    blocks_said = zvkd.said().count("refusing logins from 127.0.0.1")

    def guess(n):
        while not stop.is_set():
            with contextlib.suppress(OSError, ValueError, IndexError):
                statuses.append(zvkd.get("/metrics", basic(USER, f"guess{n}"), ATTACKER)[0])
    workers = [threading.Thread(target=guess, args=(n,), daemon=True) for n in range(count)]
    for w in workers:
        w.start()
    wait_for("guessers blocked", lambda: 429 in statuses, limit=30)
    try:
        yield
        assert set(statuses) <= {401, 429, 503}, set(statuses)
        # Said once per block (a minute), not once per refusal.
        said = zvkd.said().count("refusing logins from 127.0.0.1") - blocks_said
        assert 1 <= said <= 2, zvkd.said()
    finally:
        stop.set()
        for w in workers:
            w.join()


@contextlib.contextmanager
def dead_probes(zvkd, count=60):
    """Probes of a controller that never answers, each allowed half a minute: they wait on the
    controller's one read, holding no worker, and /metrics does not wait behind them."""
    answered = []

    def probe():
        with contextlib.suppress(OSError):
            answered.append(zvkd.get("/probe?target=dead", source="127.0.0.3", timeout=60,
                                     headers="X-Prometheus-Scrape-Timeout-Seconds: 30\r\n")[0])
    workers = [threading.Thread(target=probe, daemon=True) for _ in range(count)]
    for w in workers:
        w.start()
    time.sleep(1)
    try:
        yield
        assert len(answered) == 0, f"{len(answered)} probes were answered before their time"
    finally:
        zvkd.dead.close()  # the dead controller's connections close: the probes end
        for w in workers:
            w.join(timeout=40)


ATTACKS = [
    ("slow heads", slow_heads),
    ("200 connections from one address", many_connections),
    ("idle connections from 17 addresses at 1,024 open files", many_addresses),
    ("TLS handshakes that never finish", stalled_handshakes),
    ("malformed and oversize requests", garbage),
    ("32 password guessers", guessers),
    ("60 probes of a dead controller", dead_probes),
]


def command_flood(zvkd, count=1000):
    """A thousand MQTT commands at once: zvkd starts no thread for them, switches them in turn
    (later ones for an outlet replacing those not yet sent) and keeps a record of every switch it
    made. Gives (most threads seen, switches made)."""
    most = zvkd.threads()
    senders = [subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(zvkd.broker),
                                 "-t", f"zvk/rack1/{outlet}/set", "-l"], stdin=subprocess.PIPE,
                                text=True) for outlet in range(1, 5)]
    for sender in senders:
        sender.stdin.write("".join("OFF\n" if i % 2 else "ON\n" for i in range(count // 4)))
        sender.stdin.flush()
    for sender in senders:
        sender.communicate()
    switched = 0
    for _ in range(100):  # until no switch has been made for a second
        most = max(most, zvkd.threads())
        time.sleep(0.5)
        metrics = zvkd.get("/metrics")[1]
        now = sum(int(float(v)) for v in re.findall(
            r'^zvk_switches_total\{controller="rack1",[^}]*\} (\S+)$', metrics, re.M))
        if now == switched and now > 0:
            break
        switched = now
    with open(zvkd.audit) as f:
        records = [json.loads(line) for line in f]
    assert len(records) == switched, (len(records), switched)
    return most, switched


def page_sign_in_over_tls(zvkd):
    """The fleet page's sign-in needs no Basic credentials, and its cookie is kept to TLS."""
    def send(request):
        with connect(zvkd.port, SCRAPER) as raw:
            with zvkd.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                tls.sendall(request.encode())
                reply = b""
                while chunk := tls.recv(65536):
                    reply += chunk
        return reply.decode(errors="replace")

    form = f"user={USER}&password={PASSWORD}"
    reply = send(f"POST /login HTTP/1.1\r\nHost: zvkd\r\nConnection: close\r\n"
                 f"Content-Type: application/x-www-form-urlencoded\r\n"
                 f"Content-Length: {len(form)}\r\n\r\n{form}")
    assert reply.startswith("HTTP/1.1 303"), reply[:200]
    cookie = next(line for line in reply.split("\r\n") if line.lower().startswith("set-cookie:"))
    for part in ("HttpOnly", "SameSite=Strict", "Secure"):
        assert part in cookie, cookie
    page = send("GET / HTTP/1.1\r\nHost: zvkd\r\nConnection: close\r\n"
                f"Cookie: {cookie.split(':', 1)[1].split(';')[0].strip()}\r\n\r\n")
    assert page.startswith("HTTP/1.1 200") and "rack1" in page, page[:200]


def main():
    if shutil.which("prlimit") is None:
        print("skipped: prlimit is not installed")
        return 77
    scratch = tempfile.mkdtemp()
    zvkd = None
    try:
        zvkd = Zvkd(ZVKD, SIM, scratch)
        for name, attack in ATTACKS:
            with attack(zvkd):
                print(f"{name}: a scrape answered in {zvkd.scrape() * 1000:.0f} ms")
        if zvkd.broker:
            most, switched = command_flood(zvkd)
            assert most < 32, f"{most} threads during the flood"
            print(f"1,000 MQTT commands: {switched} switches made, each recorded; "
                  f"{most} threads at most")
        status, body = zvkd.get("/-/healthy")
        assert status == 200, (status, body)
        page_sign_in_over_tls(zvkd)
        print("the fleet page's sign-in over TLS: a Secure, HttpOnly, SameSite=Strict cookie")
        zvkd.stop()
    finally:
        if zvkd is not None:
            with contextlib.suppress(Exception):
                zvkd.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("zvkd under attack: every scrape answered, no client past its share")
    return 0


if __name__ == "__main__":
    sys.exit(main())
