#!/usr/bin/env python3
"""zvkd's watches against a simulated controller and devices the test starts and stops: a TCP
listener and an HTTP server on loopback. A device that stops answering has its outlet cycled
once after its failures (the simulator's own log shows the request), waits out its grace, and
comes back; the cycle limit stops a reboot loop and survives a restart; a person's reset, from
zvk and from the hub's button over a real MQTT broker, forgives it; each reason to hold back
holds back and is said once; SIGHUP takes changed watches. Every time is a setting of seconds.

Usage: zvkd_watch_test.py ZVKD ZVK_SIM ZVK"""

import contextlib
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ZVKD, SIM, ZVK = (os.path.abspath(p) for p in sys.argv[1:4])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(what, check, limit=20.0, show=None):
    deadline = time.monotonic() + limit
    while not (value := check()):
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {limit} s: {what}" + (f"; {show()}" if show else ""))
        time.sleep(0.1)
    return value


class Device:
    """A device that answers TCP connections on its port while it is up."""

    def __init__(self):
        self.port = free_port()
        self.server = None

    def up(self):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", self.port))
        self.server.listen(16)
        threading.Thread(target=self._accept, args=(self.server,), daemon=True).start()

    def _accept(self, server):
        with contextlib.suppress(OSError):
            while True:
                connection, _ = server.accept()
                connection.close()

    def down(self):
        self.server.close()
        self.server = None


class Health(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200 if self.path == "/health" else 404)
        self.end_headers()

    def log_message(self, *arguments):
        pass


class World:
    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.sim_port, self.port, self.dead_port = free_port(), free_port(), free_port()
        self.sim_log = os.path.join(scratch, "sim.log")
        environment = {**os.environ, "ZVK_SIM_PASSWORD": "secret"}
        self.start([SIM, "--port", str(self.sim_port), "--log", "--cycle-delay",
                    "500", "--on", "1-4", "--locked", "8"], self.sim_log, environment)
        self.health = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Health)
        threading.Thread(target=self.health.serve_forever, daemon=True).start()
        self.broker = None
        if shutil.which("mosquitto") and shutil.which("mosquitto_sub"):
            self.broker = free_port()
            with open(os.path.join(scratch, "broker.conf"), "w") as f:
                f.write(f"listener {self.broker} 127.0.0.1\nallow_anonymous true\n"
                        "persistence false\n")
            self.start(["mosquitto", "-c", os.path.join(scratch, "broker.conf")],
                       os.path.join(scratch, "broker.log"))
            time.sleep(0.5)
            self.mqtt_log = os.path.join(scratch, "mqtt.log")
            self.start(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.broker), "-v",
                        "-t", "zvk/watch/#", "-t", "homeassistant/+/+/+/config"], self.mqtt_log)
        self.file = os.path.join(scratch, "controllers.toml")
        self.audit = os.path.join(scratch, "audit.jsonl")
        self.state = os.path.join(scratch, "watches.json")
        self.zvkd = None

    def start(self, arguments, log, environment=None):
        out = open(log, "ab")
        process = subprocess.Popen(arguments, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=environment)
        self.processes.append(process)
        return process

    def write(self, watches):
        text = (f'audit_log = "{self.audit}"\n'
                f'[serve]\nlisten = "127.0.0.1:{self.port}"\ninterval = "1s"\n'
                f'state_file = "{self.state}"\n'
                f'[controller.rack1]\naddress = "127.0.0.1:{self.sim_port}"\n'
                'password_env = "PW"\n'
                f'[controller.dead]\naddress = "127.0.0.1:{self.dead_port}"\n'
                'password_env = "PW"\n')
        if self.broker:
            text += f'[mqtt]\nbroker = "mqtt://127.0.0.1:{self.broker}"\n'
        for name, keys in watches.items():
            text += f"[watch.{json.dumps(name)}]\n" + "".join(f"{k} = {json.dumps(v)}\n"
                                                 for k, v in keys.items())
        with open(self.file, "w") as f:
            f.write(text)
        os.chmod(self.file, 0o600)

    def start_zvkd(self):
        self.zvkd_log = os.path.join(self.scratch, "zvkd.log")
        self.zvkd = self.start([ZVKD, "--controllers", self.file], self.zvkd_log,
                               {**os.environ, "PW": "secret"})
        eventually("zvkd answers", lambda: self.metrics() is not None)

    def stop_zvkd(self):
        self.zvkd.send_signal(signal.SIGTERM)
        assert self.zvkd.wait(timeout=15) == 0, self.log()

    def metrics(self):
        with contextlib.suppress(OSError):
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/metrics", timeout=5) as r:
                return r.read().decode()
        return None

    def state_of(self, watch):
        text = self.metrics() or ""
        for line in text.splitlines():
            if line.startswith(f'zvk_watch_state{{watch="{watch}",') and line.endswith(" 1"):
                return line.split('state="')[1].split('"')[0]
        return None

    def metric(self, name, watch):
        for line in (self.metrics() or "").splitlines():
            if line.startswith(f'{name}{{watch="{watch}"}} '):
                return float(line.rsplit(" ", 1)[1])
        return None

    def cycles_seen(self, outlet):
        """Cycle requests the simulator answered for that outlet."""
        with open(self.sim_log, encoding="utf-8", errors="replace") as f:
            return f.read().count(f"/outlet?{outlet}=CCL ")

    def log(self):
        with open(self.zvkd_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def records(self, action=None):
        if not os.path.exists(self.audit):
            return []
        with open(self.audit, encoding="utf-8") as f:
            found = [json.loads(line) for line in f if line.strip()]
        return [r for r in found if action is None or r["action"] == action]

    def mqtt(self):
        with open(self.mqtt_log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def events(self, watch):
        prefix = f"zvk/watch/{watch}/event "
        return [json.loads(line[len(prefix):])["event"] for line in self.mqtt()
                if line.startswith(prefix)]

    def zvk(self, *arguments):
        return subprocess.run([ZVK, "--controllers", self.file, *arguments], capture_output=True,
                              text=True, timeout=30, stdin=subprocess.DEVNULL)

    def stop_all(self):
        self.health.shutdown()
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()


ROUTER = {"outlet": "rack1:1", "every": "1s", "failures": 2, "grace": "3s", "max_cycles": 2}


def down_cycle_grace_back_up(world, device):
    assert eventually("router ok", lambda: world.state_of("router") == "ok")
    device.down()
    eventually("one cycle at the simulator", lambda: world.cycles_seen(1) == 1, show=world.log)
    eventually("grace after the cycle", lambda: world.state_of("router") == "grace")
    record = eventually("the cycle's audit record", lambda: world.records("cycle"))[0]
    assert record["user"] == "watch:router" and record["outlets"] == [1], record
    assert record["outcome"] == "ok", record
    assert world.metric("zvk_watch_cycles_total", "router") == 1
    assert world.metric("zvk_watch_probe_failures_total", "router") >= 2
    device.up()
    eventually("router ok again", lambda: world.state_of("router") == "ok")
    assert world.cycles_seen(1) == 1, "the grace counted no failure"
    if world.broker:
        events = eventually("cycle events", lambda: "cycled" in world.events("router") and
                            world.events("router"), show=world.mqtt)
        assert events[:3] == ["cycle", "cycled", "passes_again"], events
        config = [line for line in world.mqtt()
                  if line.startswith("homeassistant/binary_sensor/zvk_watch_router/problem/")]
        assert config and json.loads(config[-1].split(" ", 1)[1])["device_class"] == "problem"
        assert any(line.startswith("homeassistant/button/zvk_watch_router/reset/config {")
                   for line in world.mqtt())
        assert "zvk/watch/router/state ok" in world.mqtt()


def limit_stops_the_reboot_loop_and_survives_a_restart(world, device):
    device.down()
    eventually("gave up", lambda: world.state_of("router") == "gave_up", limit=30,
               show=world.log)
    assert world.cycles_seen(1) == 2, world.cycles_seen(1)
    assert len(world.records("give-up")) == 1
    time.sleep(3)
    assert world.cycles_seen(1) == 2, "no cycle after giving up"
    assert world.log().count("router gives up:") == 1

    world.stop_zvkd()
    world.start_zvkd()
    status = json.loads(eventually("zvk watch status", lambda: world.zvk("--json", "watch",
                                                                          "status").stdout))
    router = next(w for w in status["watches"] if w["name"] == "router")
    assert router["state"] == "gave_up" and router["cycles_total"] == 2, router
    time.sleep(3)
    assert world.cycles_seen(1) == 2, "a restart forgave the reboot loop"
    shown = world.zvk("watch", "status")
    assert shown.returncode == 0 and "router  gave_up" in shown.stdout, shown


def resets_from_zvk_and_from_the_hub(world, device):
    tested = world.zvk("watch", "test", "router")
    assert tested.returncode == 0 and "given up" in tested.stdout, tested
    assert "Nothing was switched" in tested.stdout
    reset = world.zvk("watch", "reset", "router")
    assert reset.returncode == 0 and "was reset after giving up" in reset.stdout, reset
    record = world.records("watch-reset")[-1]
    assert record["user"] == "http:127.0.0.1", record
    eventually("a cycle after the reset", lambda: world.cycles_seen(1) == 3, show=world.log)
    unknown = world.zvk("watch", "reset", "nope")
    assert unknown.returncode == 2 and "No watch is called \"nope\"" in unknown.stderr, unknown
    if world.broker:
        eventually("gave up again", lambda: world.state_of("router") == "gave_up", limit=30)
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(world.broker), "-t",
                        "zvk/watch/router/reset", "-m", "RESET"], check=True)
        eventually("the hub's reset recorded",
                   lambda: any(r["user"].startswith("mqtt:")
                               for r in world.records("watch-reset")))
        assert "reset" in world.events("router")
    device.up()
    eventually("router ok after its reset", lambda: world.state_of("router") == "ok")
    tested = world.zvk("watch", "test", "router")
    assert "answered" in tested.stdout and "would do nothing" in tested.stdout, tested


def each_hold_back_holds_back_and_says_so_once(world, gone):
    dead = {"probe": f"tcp://127.0.0.1:{gone}", "every": "1s", "failures": 1}
    up = {"probe": f"http://127.0.0.1:{world.health.server_port}/health", "every": "1s"}
    world.write({"printer": {"outlet": "rack1:5", **dead},
                 "fan": {"outlet": "rack1:8", **dead},
                 "far": {"outlet": "dead:1", **dead},
                 "nas": {"outlet": "rack1:2", **up},
                 "nas2": {"outlet": "rack1:3", **up},
                 "nas-Ω": {"outlet": "rack1:4", **up}})
    before = [world.cycles_seen(n) for n in range(1, 9)]
    world.zvkd.send_signal(signal.SIGHUP)
    for watch in ("printer", "fan", "far"):
        eventually(f"{watch} held back", lambda: world.state_of(watch) == "held_back",
                   show=world.log)
    time.sleep(4)
    log = world.log()
    for said in ("printer holds back: outlet 5 of rack1 is off",
                 "fan holds back: outlet 8 of rack1 is locked",
                 "far holds back: dead does not answer either"):
        assert log.count(said) == 1, (said, log)
    assert [world.cycles_seen(n) for n in range(1, 9)] == before
    # A name outside the controllers' code page comes back whole.
    tested = world.zvk("watch", "test", "nas-Ω")
    assert tested.returncode == 0 and tested.stdout.startswith("nas-Ω: "), tested

    # Three of four failing is an outage upstream (two failures each, so that every watch has
    # been probed before one decides); then a changed probe brings one back.
    dead = {**dead, "failures": 2}
    world.write({"w1": {"outlet": "rack1:1", **dead}, "w3": {"outlet": "rack1:3", **dead},
                 "w4": {"outlet": "rack1:4", **dead}, "nas": {"outlet": "rack1:2", **up}})
    world.zvkd.send_signal(signal.SIGHUP)
    eventually("an outage said", lambda: world.log().count("watches fail at once") >= 3,
               show=world.log)
    time.sleep(3)
    assert [world.cycles_seen(n) for n in range(1, 9)] == before, "cycled in an outage"
    world.write({"w1": {"outlet": "rack1:1", **up}, "w3": {"outlet": "rack1:3", **dead},
                 "w4": {"outlet": "rack1:4", **dead}, "nas": {"outlet": "rack1:2", **up}})
    world.zvkd.send_signal(signal.SIGHUP)
    eventually("w1 ok with its new probe", lambda: world.state_of("w1") == "ok")
    assert world.metric("zvk_watch_cycles_total", "w1") == 0
    eventually("with two of four failing, w3 and w4 are cycled",
               lambda: world.cycles_seen(3) > before[2] and world.cycles_seen(4) > before[3],
               show=world.log)


def main():
    scratch = tempfile.mkdtemp(prefix="zvkd-watch-")
    world = World(scratch)
    device = Device()
    device.up()
    try:
        world.write({"router": {"probe": f"tcp://127.0.0.1:{device.port}", **ROUTER},
                     "nas": {"outlet": "rack1:2", "every": "1s",
                             "probe": f"http://127.0.0.1:{world.health.server_port}/health"}})
        world.start_zvkd()
        for step in (down_cycle_grace_back_up, limit_stops_the_reboot_loop_and_survives_a_restart,
                     resets_from_zvk_and_from_the_hub):
            step(world, device)
            print("ok:", step.__name__)
        each_hold_back_holds_back_and_says_so_once(world, free_port())
        print("ok: each_hold_back_holds_back_and_says_so_once")
        world.stop_zvkd()
    except BaseException:
        for name in ("zvkd.log", "sim.log"):
            path = os.path.join(scratch, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print(f"--- {name}\n" + f.read()[-4000:], file=sys.stderr)
        raise
    finally:
        world.stop_all()
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
