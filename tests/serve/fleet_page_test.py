#!/usr/bin/env python3
"""The fleet page as a person meets it: a real Chromium, headless, against zvkd watching three
simulated controllers on loopback. Sign in; see the controllers; switch an outlet with its
question and see the simulator receive the request and the page show it; a second browser sees
the change without a reload; a stopped simulator shows as not answering; a viewer sees no
buttons and a forged switch of theirs is refused; a switch without the page's token is refused;
sign out. The page also reads without its script, fits a phone's width, and screenshots at
desktop and phone widths, light and dark, go to SCREENSHOTS.

Usage: fleet_page_test.py ZVKD ZVK_SIM SCREENSHOTS
Exits 77 (skipped) where Chromium, its driver or Selenium is not installed."""

import base64
import contextlib
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ZVKD, SIM = (os.path.abspath(p) for p in sys.argv[1:3])
SHOTS = os.path.abspath(sys.argv[3])
SKIPPED = 77
PASSWORD = "page-s3cret"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIPPED)
if not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
    print("skipped: chromium and chromium-driver are not installed")
    sys.exit(SKIPPED)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(what, check, limit=15.0):
    """Polls `check`; an element the page drew anew meanwhile counts as not yet."""
    deadline = time.monotonic() + limit
    while not (value := settled(check)):
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {limit} s: {what}")
        time.sleep(0.1)
    return value


def settled(action):
    for _ in range(20):
        try:
            return action()
        except StaleElementReferenceException:
            time.sleep(0.05)
    return action()


class Fleet:
    """Three simulators, and zvkd with a user who switches (alice), a viewer (bob) and a group."""

    def __init__(self, scratch):
        self.scratch, self.processes, self.sims = scratch, [], {}
        environment = {**os.environ, "ZVK_SIM_PASSWORD": "secret"}
        for name in ("rack1", "rack2", "rack3"):
            port = free_port()
            log = open(os.path.join(scratch, name + ".log"), "wb")
            process = subprocess.Popen([SIM, "--port", str(port), "--log", "--name", "Lab " + name],
                                       env=environment, stdout=log, stderr=subprocess.STDOUT)
            self.processes.append(process)
            self.sims[name] = (port, process, log.name)
        hashed = subprocess.run([ZVKD, "--hash-password"], input=PASSWORD + "\n", check=True,
                                capture_output=True, text=True).stdout.strip()
        self.port = free_port()
        self.audit = os.path.join(scratch, "audit.jsonl")
        self.file = os.path.join(scratch, "controllers.toml")
        with open(self.file, "w") as f:
            f.write(f'audit_log = "{self.audit}"\n[serve]\nlisten = "127.0.0.1:{self.port}"\n'
                    f'interval = "1s"\nbasic_auth = {{ alice = "{hashed}", bob = "{hashed}" }}\n'
                    'viewers = ["bob"]\n'
                    f'state_file = "{scratch}/watches.json"\n'
                    '[group]\ndb1 = ["rack1:3", "rack2:3"]\n')
            for name, (port, _, _) in self.sims.items():
                f.write(f'[controller.{name}]\naddress = "127.0.0.1:{port}"\n'
                        'password_env = "PW"\n')
        os.chmod(self.file, 0o600)
        self.log = os.path.join(scratch, "zvkd.log")
        self.zvkd = subprocess.Popen([ZVKD, "--controllers", self.file],
                                     env={**os.environ, "PW": "secret"},
                                     stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)
        self.processes.append(self.zvkd)
        self.url = f"http://127.0.0.1:{self.port}"
        try:
            eventually("zvkd reads all three", lambda: self.request("GET", "/login")[0] == 200
                       and self.state_with(lambda s: all(c["ok"] for c in s["controllers"])))
        except BaseException:
            self.stop_all()  # nothing started here outlives a failed start
            raise

    def request(self, method, path, body=None, headers=None, source="127.0.0.1"):
        with contextlib.suppress(OSError):
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10,
                                                    source_address=(source, 0))
            connection.request(method, path, body=body, headers=headers or {})
            reply = connection.getresponse()
            return reply.status, reply.read().decode(), dict(reply.getheaders())
        return 0, "", {}

    def state_with(self, check, cookie=None):
        headers = {"Cookie": cookie} if cookie else {
            "Authorization": "Basic " + base64.b64encode(f"alice:{PASSWORD}".encode()).decode()}
        status, body, _ = self.request("GET", "/api/v1/state", headers=headers)
        return status == 200 and check(json.loads(body))

    def sim_saw(self, name, text):
        with open(self.sims[name][2], encoding="utf-8", errors="replace") as f:
            return text in f.read()

    def records(self):
        if not os.path.exists(self.audit):
            return []
        with open(self.audit, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()


def browser(width, height, dark=False):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},{height}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(width, height)
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    return driver


def sign_in(driver, fleet, user):
    driver.get(fleet.url + "/")
    assert driver.current_url.endswith("/login"), driver.current_url
    driver.find_element(By.ID, "user").send_keys(user)
    driver.find_element(By.ID, "password").send_keys(PASSWORD + Keys.ENTER)
    WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "section.card"))
    WebDriverWait(driver, 10).until(
        lambda d: d.find_element(By.ID, "live").text.startswith("Live"))


def outlet_state(driver, controller, outlet):
    rows = driver.find_elements(By.CSS_SELECTOR,
                                f'section[data-controller="{controller}"] tbody tr')
    return rows[outlet - 1].find_elements(By.TAG_NAME, "td")[2].text if rows else None


def cookie_of(driver):
    return "zvk_session=" + driver.get_cookie("zvk_session")["value"]


def main():
    scratch = tempfile.mkdtemp(prefix="fleet-page-")
    os.makedirs(SHOTS, exist_ok=True)
    fleet = Fleet(scratch)
    drivers = []
    try:
        desk = browser(1280, 900)
        drivers.append(desk)
        sign_in(desk, fleet, "alice")
        names = settled(lambda: [h.text for h in desk.find_elements(By.CSS_SELECTOR,
                                                                    "section.card h2")])
        assert names == ["rack1", "rack2", "rack3", "Groups"], names
        cookie = desk.get_cookie("zvk_session")
        assert cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie
        print("ok: signed in, three controllers and the groups")

        phone = browser(360, 740)
        drivers.append(phone)
        sign_in(phone, fleet, "alice")
        assert settled(lambda: outlet_state(phone, "rack1", 5)) == "off"

        # Switch with its question, by keyboard: the button is focused and Enter pressed.
        settled(lambda: desk.find_element(
            By.CSS_SELECTOR, 'button[aria-label="Outlet 5, Camera, on"]').send_keys(Keys.ENTER))
        alert = WebDriverWait(desk, 5).until(lambda d: d.switch_to.alert)
        assert alert.text == "Switch on outlet 5, Camera, on rack1?", alert.text
        alert.accept()
        eventually("the simulator received the switch",
                   lambda: fleet.sim_saw("rack1", "GET /outlet?5=ON "))
        eventually("the page shows the outcome", lambda: desk.find_element(
            By.CSS_SELECTOR, 'section[data-controller="rack1"] .outcome').text == "rack1: done.")
        eventually("the page shows it on", lambda: outlet_state(desk, "rack1", 5) == "on")
        started = time.monotonic()
        eventually("the other browser shows it without a reload",
                   lambda: outlet_state(phone, "rack1", 5) == "on", limit=5)
        print(f"ok: switched with a question; the second browser saw it after "
              f"{time.monotonic() - started:.2f} s")
        record = next(r for r in fleet.records() if r["outlets"] == [5])
        assert record["user"] == "web:alice@127.0.0.1" and record["action"] == "on", record
        assert record["controller"] == "rack1" and record["outcome"] == "ok", record

        # A question answered no switches nothing.
        settled(lambda: desk.find_element(
            By.CSS_SELECTOR, 'button[aria-label="Outlet 6, Desk lamp, on"]').click())
        WebDriverWait(desk, 5).until(lambda d: d.switch_to.alert).dismiss()
        time.sleep(1.5)
        assert not fleet.sim_saw("rack1", "GET /outlet?6=ON ")

        # Fits a phone: nothing scrolls sideways.
        wide, seen = phone.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth]")
        assert wide <= seen, (wide, seen)

        # The page reads without its script: the server renders the table.
        status, page, _ = fleet.request("GET", "/", headers={"Cookie": cookie_of(desk)})
        assert status == 200 and "Camera" in page and 'class="state on">on' in page, page[:300]
        assert "<script src=\"/static/app.js\" defer>" in page and "<script>" not in page
        _, _, headers = fleet.request("GET", "/", headers={"Cookie": cookie_of(desk)})
        assert "default-src 'none'; script-src 'self'" in headers["Content-Security-Policy"]

        for driver, name in ((desk, "desktop"), (phone, "phone")):
            driver.save_screenshot(os.path.join(SHOTS, f"fleet-{name}-light.png"))
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
            time.sleep(0.3)
            driver.save_screenshot(os.path.join(SHOTS, f"fleet-{name}-dark.png"))
        background = desk.execute_script(
            "return getComputedStyle(document.body).backgroundColor")
        assert background == "rgb(21, 23, 26)", background
        print("ok: reads without its script, fits a phone, follows dark mode; screenshots in",
              SHOTS)

        # A controller that stops answering says so on the page.
        fleet.sims["rack3"][1].send_signal(signal.SIGTERM)
        eventually("rack3's card says it does not answer", lambda: "Does not answer" in
                   desk.find_element(By.CSS_SELECTOR, 'section[data-controller="rack3"]').text)
        print("ok: a stopped controller shows as not answering")

        # Without the token, and as a viewer, a switch is refused and nothing is sent.
        refused = desk.execute_script(
            "return fetch('/api/v1/switch', {method: 'POST', headers: {'Content-Type': "
            "'application/json'}, body: JSON.stringify({controller: 'rack1', outlets: '7', "
            "action: 'on'})}).then(r => r.status);")
        assert refused == 403, refused
        viewer = browser(1024, 800)
        drivers.append(viewer)
        sign_in(viewer, fleet, "bob")
        assert not settled(lambda: viewer.find_elements(By.CSS_SELECTOR, "button[data-action]"))
        forged = viewer.execute_script(
            "const token = document.querySelector('meta[name=zvk-token]').content;"
            "return fetch('/api/v1/switch', {method: 'POST', headers: {'Content-Type': "
            "'application/json', 'X-ZVK-Token': token}, body: JSON.stringify({controller: "
            "'rack1', outlets: '7', action: 'on'})}).then(r => r.text());")
        assert "may look but not switch" in forged, forged
        time.sleep(0.5)
        assert not fleet.sim_saw("rack1", "GET /outlet?7=ON ")
        print("ok: a switch without the token and a viewer's are refused")

        # Sign out ends the session on the server.
        old = cookie_of(desk)
        desk.find_element(By.CSS_SELECTOR, 'form[action="/logout"] button').click()
        WebDriverWait(desk, 5).until(lambda d: d.current_url.endswith("/login"))
        status, _, _ = fleet.request("GET", "/api/v1/state", headers={"Cookie": old})
        assert status == 401, status
        print("ok: signed out, the old cookie is refused")

        # Five failed sign-ins a minute from one address, then that address waits.
        statuses = [fleet.request("POST", "/login", body="user=alice&password=wrong",
                                  headers={"Content-Type": "application/x-www-form-urlencoded"},
                                  source="127.0.0.2")[0] for _ in range(6)]
        assert statuses == [401] * 5 + [429], statuses
        print("ok: a guesser is slowed down after five failures")
        with open(fleet.log, encoding="utf-8") as f:
            assert PASSWORD not in f.read()
    except BaseException:
        with open(fleet.log, encoding="utf-8", errors="replace") as f:
            print("--- zvkd.log\n" + f.read()[-3000:], file=sys.stderr)
        raise
    finally:
        for driver in drivers:
            with contextlib.suppress(Exception):
                driver.quit()
        fleet.stop_all()
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
