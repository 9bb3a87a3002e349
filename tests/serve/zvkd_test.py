#!/usr/bin/env python3
"""zvkd as its users' own software meets it: a real MQTT broker (mosquitto, with its own
clients on the other side) and a real monitoring server (prometheus scraping it and answering a
query), against two zvk-sim controllers on loopback.

Usage: zvkd_test.py ZVKD ZVK_SIM ZVK
Exits 77 (skipped) where the broker or the monitoring server is not installed."""

import base64
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

ZVKD, SIM, ZVK = (os.path.abspath(p) for p in sys.argv[1:4])
SKIPPED = 77


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(what, check, limit=15.0, show=None):
    """Polls `check` until it gives something true; fails with `what` after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {limit} s: {what}" + (f"; {show()}" if show else ""))
        time.sleep(0.1)


class Processes:
    """Everything the test starts, stopped at its end whatever happens."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.running = []

    def start(self, name, arguments, **options):
        log = open(os.path.join(self.scratch, name + ".log"), "wb")
        process = subprocess.Popen(arguments, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, **options)
        process.log_path = log.name
        self.running.append(process)
        return process

    def stop_all(self):
        for process in self.running:
            if process.poll() is None:
                process.kill()
                process.wait()


def log_of(process):
    with open(process.log_path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Subscriber:
    """mosquitto_sub on `topics`, its "topic payload" lines kept as they come."""

    def __init__(self, processes, port, *topics, name="sub"):
        arguments = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-v"]
        for topic in topics:
            arguments += ["-t", topic]
        self.process = processes.start(name, arguments)

    def lines(self):
        return log_of(self.process).splitlines()

    def messages(self, topic):
        return [line.split(" ", 1)[1] if " " in line else ""
                for line in self.lines() if line.split(" ", 1)[0] == topic]

    def wait_for(self, topic, payload, limit=15.0):
        eventually(f"{topic} {payload!r}; got {self.lines()[-12:]}",
                   lambda: payload in self.messages(topic), limit)

    def wait_for_last(self, topic, payload, limit=15.0):
        """The latest message on `topic` is `payload` (one sent before may hold it already)."""
        eventually(f"{topic} {payload!r} last; got {self.lines()[-12:]}",
                   lambda: self.messages(topic)[-1:] == [payload], limit)


def retained(port, topic, seconds=2):
    """The retained messages under `topic` now, as {topic: payload}."""
    out = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-v", "-t", topic,
                          "--retained-only", "-W", str(seconds)],
                         capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in out.splitlines() if " " in line)


def publish(port, topic, payload):
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-t", topic,
                    "-m", payload], check=True)


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()
    except (urllib.error.URLError, ConnectionError):
        return None


def outlets_of(controllers, name):
    out = subprocess.run([ZVK, "--controllers", controllers, "-c", name, "--json", "status"],
                         capture_output=True, text=True, check=True).stdout
    return [o["on"] for o in json.loads(out)["results"][0]["outlets"]]


def start_broker(processes, scratch, port, name="broker"):
    config = os.path.join(scratch, name + ".conf")
    with open(config, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
    broker = processes.start(name, ["mosquitto", "-c", config])
    eventually("the broker listens", lambda: "running" in log_of(broker))
    return broker


def main():
    for tool in ("mosquitto", "mosquitto_sub", "mosquitto_pub", "prometheus", "promtool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (scripts/deps.sh installs it)")
            return SKIPPED
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o700)
    processes = Processes(scratch)
    try:
        run(processes, scratch)
    finally:
        processes.stop_all()
        shutil.rmtree(scratch, ignore_errors=True)
    print("zvkd: broker, hub discovery, monitoring server, rules, dashboard, probes, commands, "
          "refusals, availability, restarts: ok")
    return 0


def run(processes, scratch):
    os.environ.update(ZVK_SIM_PASSWORD="secret", RACK_PW="secret")
    os.environ.pop("ZVK_AUDIT_LOG", None)
    environment = dict(os.environ)
    sims = {}
    for name, extra in (("rack1", ["--locked", "4", "--name", 'Lab "Rack" \\A']),
                        ("rack2", [])):
        port = free_port()
        sims[name] = (port, processes.start(name, [SIM, "--port", str(port), "--cycle-delay",
                                                   "500"] + extra, env=environment))
        eventually(f"{name} listens", lambda p=sims[name][1]: "listening" in log_of(p))
    broker_port, http_port, prometheus_port = free_port(), free_port(), free_port()
    audit = os.path.join(scratch, "audit.jsonl")
    controllers = os.path.join(scratch, "controllers.toml")
    def file_of(names):
        return (
            f'audit_log = "{audit}"\n'
            + "".join(f'[controller.{n}]\naddress = "127.0.0.1:{sims[n][0]}"\n'
                      'password_env = "RACK_PW"\n' for n in names)
            + f'[serve]\nlisten = "127.0.0.1:{http_port}"\ninterval = "1s"\n'
            + f'[mqtt]\nbroker = "mqtt://127.0.0.1:{broker_port}"\n'
            + "commands = [" + ", ".join(f'"{c}"' for c in ("rack1:1-4", "rack2:all")
                                         if c.split(":")[0] in names) + "]\n")

    good_file = file_of(sims)
    with open(controllers, "w") as f:
        f.write(good_file)
    os.chmod(controllers, 0o600)

    # zvkd starts before its broker: it says why it cannot connect and that it keeps trying,
    # the health check and a metric say so too, and it connects once the broker is up.
    zvkd = processes.start("zvkd", [ZVKD, "--controllers", controllers], env=environment)
    eventually("zvkd says it cannot reach the broker",
               lambda: "cannot reach the MQTT broker" in log_of(zvkd))
    assert "keeps trying" in log_of(zvkd), log_of(zvkd)
    health = eventually("the health check", lambda: get(f"http://127.0.0.1:{http_port}/-/healthy"))
    assert health[0] == 200 and "not connected to the MQTT broker" in health[1], health
    assert "zvkd_mqtt_connected 0" in get(f"http://127.0.0.1:{http_port}/metrics")[1]
    broker = start_broker(processes, scratch, broker_port)
    states = Subscriber(processes, broker_port, "zvk/#", name="states")
    eventually("zvkd connects once the broker is up",
               lambda: "connected to the MQTT broker" in log_of(zvkd), limit=40)
    assert log_of(zvkd).count("cannot reach the MQTT broker") == 1, log_of(zvkd)
    prometheus = start_prometheus(processes, scratch, prometheus_port, http_port)

    # Discovery, as a home-automation hub reads it: per controller a device (maker, model, zvkd's
    # version, the controller's own page) with a switch per outlet MQTT may switch, a binary
    # sensor for the others and for a locked one, a restart button per switch, an all-outlets
    # switch where every outlet may be switched, and a diagnostic sensor with the last error.
    states.wait_for("zvk/rack1/1/state", "ON")
    states.wait_for("zvk/rack2/1/state", "ON")
    discovery = retained(broker_port, "homeassistant/#")
    switch = json.loads(discovery["homeassistant/switch/zvk_rack1/outlet1/config"])
    assert switch["unique_id"] == "zvk_rack1_1", switch
    assert switch["command_topic"] == "zvk/rack1/1/set", switch
    assert switch["device_class"] == "outlet", switch
    device = switch["device"]
    assert device["name"] == 'Lab "Rack" \\A', device
    assert device["manufacturer"] and device["model"] and device["sw_version"], device
    assert device["configuration_url"] == f"http://127.0.0.1:{sims['rack1'][0]}/", device
    assert switch["origin"]["name"] == "zvkd", switch
    button = json.loads(discovery["homeassistant/button/zvk_rack1/outlet3/config"])
    assert button["device_class"] == "restart" and button["payload_press"] == "CYCLE", button
    locked = json.loads(discovery["homeassistant/binary_sensor/zvk_rack1/outlet4/config"])
    assert "command_topic" not in locked, locked
    assert "homeassistant/switch/zvk_rack1/outlet4/config" not in discovery, discovery
    assert "homeassistant/button/zvk_rack1/outlet4/config" not in discovery, discovery
    sensor = json.loads(discovery["homeassistant/binary_sensor/zvk_rack1/outlet5/config"])
    assert "command_topic" not in sensor, sensor
    assert "homeassistant/switch/zvk_rack1/all/config" not in discovery, "rack1 may not switch all"
    every = json.loads(discovery["homeassistant/switch/zvk_rack2/all/config"])
    assert (every["command_topic"], every["state_topic"]) == ("zvk/rack2/all/set",
                                                              "zvk/rack2/all/state"), every
    error = json.loads(discovery["homeassistant/sensor/zvk_rack1/error/config"])
    assert (error["state_topic"], error["entity_category"]) == ("zvk/rack1/error",
                                                                 "diagnostic"), error
    for topic, payload in discovery.items():
        entity = json.loads(payload)
        assert not entity["name"].startswith(entity["device"]["name"]), (topic, entity)
    assert retained(broker_port, "zvk/rack1/availability") == {"zvk/rack1/availability": "online"}

    # A hub that comes back online without its store gets every discovery message again.
    gone = "homeassistant/switch/zvk_rack1/outlet1/config"
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker_port), "-t", gone,
                    "-r", "-n"], check=True)
    assert gone not in retained(broker_port, "homeassistant/#", 1)
    publish(broker_port, "homeassistant/status", "online")
    eventually("the deleted config published again after the hub's birth message",
               lambda: gone in retained(broker_port, "homeassistant/#", 1))

    # A command switches through the same rules as zvk and publishes the new state.
    publish(broker_port, "zvk/rack1/3/set", "OFF")
    states.wait_for("zvk/rack1/3/state", "OFF")
    assert outlets_of(controllers, "rack1")[2] is False
    # The poller may see the new state before the command's own read-back ends.
    eventually("the command's audit record", lambda: os.path.exists(audit))
    record = json.loads(open(audit).read().splitlines()[-1])
    assert (record["program"], record["controller"], record["outlets"], record["action"],
            record["outcome"]) == ("zvkd", "rack1", [3], "off", "ok"), record
    assert record["user"].startswith("mqtt:"), record

    # All outlets at once, where the file lets MQTT switch every one.
    # rack2 starts with some outlets off, so its all/state says OFF before the command too.
    publish(broker_port, "zvk/rack2/all/set", "OFF")
    for outlet in range(1, 9):
        states.wait_for_last(f"zvk/rack2/{outlet}/state", "OFF")
    assert outlets_of(controllers, "rack2") == [False] * 8
    publish(broker_port, "zvk/rack2/all/set", "ON")
    states.wait_for("zvk/rack2/all/state", "ON")

    # Refusals change nothing and say why, on the topic of the hub's "last error" sensor; what
    # was sent is quoted in a few dozen bytes, however much came.
    before = outlets_of(controllers, "rack1")
    for topic, payload, reason in (("zvk/rack1/6/set", "ON", "mqtt.commands does not name it"),
                                   ("zvk/rack1/4/set", "OFF", "is locked"),
                                   ("zvk/rack1/2/set", "TOGGLE", "send ON, OFF or CYCLE"),
                                   ("zvk/rack1/9/set", "ON", "outlets are 1 to 8"),
                                   ("zvk/rack1/all/set", "ON", "does not name every outlet")):
        publish(broker_port, topic, payload)
        eventually(f"a refusal saying {reason!r}",
                   lambda r=reason: any(r in m for m in states.messages("zvk/rack1/error")))
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker_port), "-t",
                    "zvk/rack1/2/set", "-s"], input=b"X" * 1_000_000, check=True)
    echoed = eventually("the refusal of a megabyte", lambda: [
        m for m in states.messages("zvk/rack1/error") if m.startswith('"XXX')])
    assert len(echoed[0]) < 1024 and "send ON, OFF or CYCLE" in echoed[0], len(echoed[0])
    assert outlets_of(controllers, "rack1") == before
    assert retained(broker_port, "zvk/rack1/error", 1), "the last error stays for the hub"

    # The metrics, as the monitoring server's checker and the server itself read them.
    status, metrics = get(f"http://127.0.0.1:{http_port}/metrics")
    assert status == 200, status
    checked = subprocess.run(["promtool", "check", "metrics"], input=metrics, text=True,
                             capture_output=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert 'zvk_switches_total{controller="rack1",action="off",result="ok"} 1' in metrics, metrics
    for series in ('zvk_reads_total{controller="rack1",result="failed"} 0',
                   'zvk_switches_total{controller="rack1",action="cycle",result="network"} 0',
                   'zvk_outlet_on{controller="rack1",outlet="3"} 0',
                   'zvk_outlet_info{controller="rack1",outlet="3",name="Switch"} 1',
                   'zvkd_build_info{version="'):
        assert series in metrics, (series, metrics)
    assert re.search(r'zvk_last_read_timestamp_seconds\{controller="rack1"\} 1\d{9}\.', metrics)
    status, probe = get(f"http://127.0.0.1:{http_port}/probe?target=rack2")
    assert status == 200 and 'zvk_up{controller="rack2"} 1' in probe and "rack1" not in probe
    assert get(f"http://127.0.0.1:{http_port}/probe?target=nope")[0] == 404
    assert "zvkd_mqtt_connected 1" in metrics, metrics
    assert get(f"http://127.0.0.1:{http_port}/-/healthy") == (
        200, f"zvkd is healthy; connected to the MQTT broker mqtt://127.0.0.1:{broker_port}.\n")
    query_prometheus(prometheus_port, sims["rack1"][0])
    prometheus.terminate()

    # A controller that stops answering goes offline, on the broker and in the metrics.
    sims["rack2"][1].kill()
    states.wait_for("zvk/rack2/availability", "offline")
    assert 'zvk_up{controller="rack2"} 0' in get(f"http://127.0.0.1:{http_port}/metrics")[1]

    # A broker that restarts without its store gets every discovery message again.
    broker.terminate()
    broker.wait()
    broker = start_broker(processes, scratch, broker_port, name="broker2")
    eventually("discovery after the broker's restart",
               lambda: "homeassistant/switch/zvk_rack1/outlet1/config"
               in retained(broker_port, "homeassistant/#", 1), limit=40)

    # SIGHUP with a broken file keeps the controllers read before.
    with open(controllers, "w") as f:
        f.write("[controller.rack1\n")
    zvkd.send_signal(signal.SIGHUP)
    eventually("the reload's refusal in the log", lambda: "kept the controllers" in log_of(zvkd))
    assert get(f"http://127.0.0.1:{http_port}/-/healthy")[0] == 200

    # A controller taken out of the file leaves the broker: nothing of it stays retained.
    assert any("rack2" in t for t in retained(broker_port, "#", 1))
    spares = [f"spare{i}" for i in range(1, 6)]
    with open(controllers, "w") as f:
        f.write(file_of(["rack1"]) + "".join(
            f'[controller.{n}]\naddress = "127.0.0.1:{sims["rack1"][0]}"\n'
            'password_env = "RACK_PW"\n' for n in spares))
    zvkd.send_signal(signal.SIGHUP)
    eventually("rack2's retained messages removed",
               lambda: not any("rack2" in t for t in retained(broker_port, "#", 1)),
               show=lambda: [t for t in retained(broker_port, "#", 1) if "rack2" in t])
    assert "rack1" in get(f"http://127.0.0.1:{http_port}/metrics")[1]

    # SIGTERM: the broker is told that every controller is offline, then zvkd itself.
    names = ["rack1"] + spares
    for name in names:
        states.wait_for(f"zvk/{name}/availability", "online")
    offline = Subscriber(processes, broker_port, "zvk/status", "zvk/+/availability",
                         name="offline")
    time.sleep(0.5)
    zvkd.send_signal(signal.SIGTERM)
    assert zvkd.wait(timeout=10) == 0, log_of(zvkd)
    for name in names:
        offline.wait_for(f"zvk/{name}/availability", "offline")
    offline.wait_for("zvk/status", "offline")
    said = [line for line in offline.lines() if line.endswith(" offline")]
    assert said[-1] == "zvk/status offline", said

    # Off loopback without a certificate and credentials, zvkd refuses to start.
    exposed = os.path.join(scratch, "exposed.toml")
    with open(exposed, "w") as f:
        f.write(good_file.replace(f"127.0.0.1:{http_port}", f"0.0.0.0:{free_port()}"))
    os.chmod(exposed, 0o600)
    refused = subprocess.run([ZVKD, "--controllers", exposed], env=environment,
                             capture_output=True, text=True, timeout=10)
    assert refused.returncode == 2, refused
    assert "off loopback" in refused.stderr, refused.stderr

    # A broker password file that cannot be read is said, not thrown past the start.
    unreadable = os.path.join(scratch, "unreadable.toml")
    with open(unreadable, "w") as f:
        f.write(good_file + f'password_file = "{scratch}/no-such-password"\n')
    os.chmod(unreadable, 0o600)
    refused = subprocess.run([ZVKD, "--controllers", unreadable], env=environment,
                             capture_output=True, text=True, timeout=10)
    assert refused.returncode == 2, refused
    assert "no-such-password" in refused.stderr, refused.stderr

    protected_listener(processes, scratch, good_file, http_port, environment)
    hung_probes(processes, scratch, environment)


def protected_listener(processes, scratch, good_file, http_port, environment):
    """With a certificate and credentials it serves https, and only to the right password."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", f"{scratch}/key.pem", "-out", f"{scratch}/cert.pem"],
                   check=True, capture_output=True)
    hashed = subprocess.run([ZVKD, "--hash-password"], input="pr0m\n", capture_output=True,
                            text=True, check=True).stdout.strip()
    assert hashed.startswith("$2b$"), hashed
    protected = os.path.join(scratch, "protected.toml")
    with open(protected, "w") as f:
        f.write(good_file.split("[mqtt]")[0].replace(
            "[serve]\n", f'[serve]\ntls_cert = "{scratch}/cert.pem"\n'
            f'tls_key = "{scratch}/key.pem"\nbasic_auth = {{ prom = "{hashed}" }}\n'))
    os.chmod(protected, 0o600)
    zvkd = processes.start("zvkd-tls", [ZVKD, "--controllers", protected], env=environment)
    context = ssl.create_default_context(cafile=f"{scratch}/cert.pem")

    def status_with(credentials):
        request = urllib.request.Request(f"https://127.0.0.1:{http_port}/-/healthy")
        if credentials:
            request.add_header("Authorization",
                               "Basic " + base64.b64encode(credentials.encode()).decode())
        try:
            with urllib.request.urlopen(request, timeout=10, context=context) as reply:
                return reply.status
        except urllib.error.HTTPError as e:
            return e.code
        except urllib.error.URLError:
            return None

    eventually("the https listener", lambda: status_with("prom:pr0m") == 200)
    assert status_with("prom:wrong") == 401
    assert status_with(None) == 401
    zvkd.send_signal(signal.SIGTERM)
    assert zvkd.wait(timeout=10) == 0, log_of(zvkd)


MONITORING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          "monitoring")


def start_prometheus(processes, scratch, port, target_port):
    """Scrapes /metrics, and /probe as the README's scrape job does, with the shipped rules."""
    config = os.path.join(scratch, "prometheus.yml")
    with open(config, "w") as f:
        f.write(f"""global: {{scrape_interval: 1s, evaluation_interval: 1s}}
rule_files: ['{os.path.join(MONITORING, "zvk-alerts.yml")}']
scrape_configs:
  - job_name: zvkd
    static_configs: [{{targets: ['127.0.0.1:{target_port}']}}]
  - job_name: zvk-probe
    metrics_path: /probe
    scrape_timeout: 1s
    static_configs: [{{targets: [rack2]}}]
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:{target_port}
""")
    return processes.start("prometheus", [
        "prometheus", f"--config.file={config}", f"--storage.tsdb.path={scratch}/tsdb",
        f"--web.listen-address=127.0.0.1:{port}"])


def query(port, expression):
    reply = get(f"http://127.0.0.1:{port}/api/v1/query?query={urllib.parse.quote(expression)}")
    if reply is None or reply[0] != 200:
        return None
    return json.loads(reply[1])["data"]["result"]


def query_prometheus(port, rack1_port):
    def answered():
        result = query(port, 'zvk_outlet_on{controller="rack1",outlet="3"}')
        # outlet 3 was switched off above; a scrape from before that may answer first
        return result[0] if result and result[0]["value"][1] == "0" else None

    eventually("the monitoring server's answer for zvk_outlet_on", answered, limit=40)
    names = [r["metric"]["name"] for r in query(port, "zvk_controller_info")]
    assert 'Lab "Rack" \\A' in names, names
    probed = eventually("the probe job's sample", lambda: query(port, 'zvk_up{job="zvk-probe"}'))
    assert (probed[0]["metric"]["instance"], probed[0]["value"][1]) == ("rack2", "1"), probed

    # Renaming an outlet keeps its state series; only the name on zvk_outlet_info changes.
    request = urllib.request.Request(
        f"http://127.0.0.1:{rack1_port}/unitnames.cgi", data=b"outname3=Renamed",
        headers={"Authorization": "Basic " + base64.b64encode(b"admin:secret").decode()})
    urllib.request.urlopen(request, timeout=10).read()
    eventually("the new name in the monitoring server", lambda: query(
        port, 'zvk_outlet_info{controller="rack1",outlet="3",name="Renamed"}'), limit=40)
    over = 'count(count_over_time({}{{controller="rack1",outlet="3"}}[10m]))'
    assert query(port, over.format("zvk_outlet_on"))[0]["value"][1] == "1"
    assert query(port, over.format("zvk_outlet_info"))[0]["value"][1] == "2"

    # The shipped alert rules are loaded, and every query of the shipped dashboard runs.
    groups = json.loads(get(f"http://127.0.0.1:{port}/api/v1/rules")[1])["data"]["groups"]
    assert [g["name"] for g in groups] == ["zvk"], groups
    assert all(r["health"] == "ok" for g in groups for r in g["rules"]), groups
    with open(os.path.join(MONITORING, "zvk-dashboard.json")) as f:
        dashboard = json.load(f)
    expressions = [t["expr"] for p in dashboard["panels"] for t in p.get("targets", [])]
    assert len(expressions) >= 5, expressions
    for expression in expressions:
        concrete = expression.replace("$controller", "rack1").replace("$__rate_interval", "1m")
        assert query(port, concrete) is not None, concrete
    outlets = [e for e in expressions if "zvk_outlet_info" in e][0]
    joined = query(port, outlets.replace("$controller", "rack1"))
    assert sorted(int(r["metric"]["outlet"]) for r in joined) == list(range(1, 9)), joined


def hung_probes(processes, scratch, environment):
    """Three probes at once of a controller that never answers, each with a scraper's time-out
    of 2 s: each gets zvk_up 0 before its scraper gives up, and the controller sees one
    connection at a time."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    lock = threading.Lock()
    count = {"open": 0, "most": 0}

    def serve(connection):
        with lock:
            count["open"] += 1
            count["most"] = max(count["most"], count["open"])
        try:
            while connection.recv(4096):
                pass  # the request is read, and never answered
        except OSError:
            pass
        with lock:
            count["open"] -= 1
        connection.close()

    def accept():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    port = free_port()
    hung = os.path.join(scratch, "hung.toml")
    with open(hung, "w") as f:
        f.write(f'[controller.hung]\naddress = "127.0.0.1:{listener.getsockname()[1]}"\n'
                'password_env = "RACK_PW"\n'
                f'[serve]\nlisten = "127.0.0.1:{port}"\ninterval = "1s"\n')
    os.chmod(hung, 0o600)
    zvkd = processes.start("zvkd-hung", [ZVKD, "--controllers", hung], env=environment)
    eventually("zvkd listens", lambda: get(f"http://127.0.0.1:{port}/-/healthy"),
               show=lambda: log_of(zvkd))
    answers = []

    def probe():
        request = urllib.request.Request(f"http://127.0.0.1:{port}/probe?target=hung",
                                         headers={"X-Prometheus-Scrape-Timeout-Seconds": "2"})
        with urllib.request.urlopen(request, timeout=2) as reply:
            answers.append(reply.read().decode())

    probes = [threading.Thread(target=probe) for _ in range(3)]
    for p in probes:
        p.start()
    for p in probes:
        p.join()
    assert len(answers) == 3, "a probe was not answered within the scraper's time-out"
    for answer in answers:
        assert 'zvk_up{controller="hung"} 0' in answer, answer
        assert answer.startswith("# hung did not answer within"), answer
    assert count["most"] == 1, f"the hung controller saw {count['most']} connections at once"
    zvkd.send_signal(signal.SIGTERM)
    assert zvkd.wait(timeout=15) == 0, log_of(zvkd)
    listener.close()


if __name__ == "__main__":
    sys.exit(main())
