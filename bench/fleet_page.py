#!/usr/bin/env /usr/bin/python3
"""The fleet page with 256 controllers: one real simulator (the one switched) and 255 replayed
as in fleet.py, every one read each second. Measured in headless Chromium against the release
zvkd:

  first paint      the page's first contentful paint after signing in, median of 5 loads
  switch -> other  from a switch sent in one browser to the change drawn in a second one
                   (both clocks are the same machine's), median of 5 switches
  100 pages        zvkd's CPU over 20 s with 100 pages following the fleet (each the request
                   the page makes, from an address of its own) against none, an outlet
                   switched every 5 s in both; and zvkd's RSS

Goals: first paint within 1 s; switch to the second browser within 1.5 s (one poll of 1 s and
the delivery); 100 pages within 5 % of a core more than none.

    /usr/bin/python3 bench/fleet_page.py [--build build-release]
"""
import argparse
import base64
import http.client
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

import fleet
from benchlib import ROOT, programs, scratch_environment, start_simulator
from zvkd import cpu_seconds, free_port, memory_kib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "bench-page"
REPLAYED = 255


def browser():
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def sign_in(driver, url):
    driver.get(url + "/login")
    driver.find_element(By.ID, "user").send_keys("alice")
    driver.find_element(By.ID, "password").send_keys(PASSWORD + Keys.ENTER)
    WebDriverWait(driver, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "section.card"))


def first_paint_ms(driver, url):
    spent = []
    for _ in range(5):
        driver.get(url + "/")
        WebDriverWait(driver, 20).until(lambda d: d.execute_script(
            "return performance.getEntriesByName('first-contentful-paint').length > 0"))
        spent.append(driver.execute_script(
            "return performance.getEntriesByName('first-contentful-paint')[0].startTime"))
    return statistics.median(spent)


def switch_to_other_ms(sender, watcher):
    """Outlet 5 of live switched in `sender`; when `watcher` drew it, by the page's own clock."""
    spent = []
    for turn in range(6):
        action = "on" if turn % 2 == 0 else "off"
        watcher.execute_script(
            "window.zvkSeen = null; const want = arguments[0];"
            "new MutationObserver((changes, observer) => {"
            "  const row = document.querySelectorAll('section[data-controller=\"live\"] tbody tr')[4];"
            "  if (row && row.children[2].textContent.startsWith(want)) {"
            "    window.zvkSeen = Date.now(); observer.disconnect(); }"
            "}).observe(document.getElementById('fleet'), {childList: true, subtree: true});",
            action)
        sent = sender.execute_script(
            "const token = document.querySelector('meta[name=zvk-token]').content;"
            "const start = Date.now();"
            "fetch('/api/v1/switch', {method: 'POST', headers: {'Content-Type': "
            "'application/json', 'X-ZVK-Token': token}, body: JSON.stringify({controller: "
            "'live', outlets: '5', action: arguments[0]})});"
            "return start;", action)
        seen = WebDriverWait(watcher, 10, poll_frequency=0.05).until(
            lambda d: d.execute_script("return window.zvkSeen"))
        if turn > 0:  # the first warms both pages
            spent.append(seen - sent)
    return statistics.median(spent)


def follower(port, cookie, source, stop):
    """What one open page does: waits for the next state, again and again."""
    version = 0
    while not stop.is_set():
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                    source_address=(source, 0))
            connection.request("GET", f"/api/v1/state?after={version}",
                               headers={"Cookie": cookie})
            version = json.loads(connection.getresponse().read())["version"]
            connection.close()
        except (OSError, ValueError, KeyError):
            time.sleep(0.5)


def toggler(port, cookie, token, stop):
    turn = 0
    while not stop.wait(5):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        body = json.dumps({"controller": "live", "outlets": "6",
                           "action": "on" if turn % 2 == 0 else "off"})
        connection.request("POST", "/api/v1/switch", body=body,
                           headers={"Cookie": cookie, "X-ZVK-Token": token,
                                    "Content-Type": "application/json"})
        connection.getresponse().read()
        turn += 1


def cpu_share(zvkd, port, cookie, token, pages, seconds=20):
    stop = threading.Event()
    threads = [threading.Thread(target=toggler, args=(port, cookie, token, stop), daemon=True)]
    threads += [threading.Thread(target=follower,
                                 args=(port, cookie, f"127.0.{1 + i // 200}.{1 + i % 200}", stop),
                                 daemon=True) for i in range(pages)]
    for t in threads:
        t.start()
    time.sleep(3)
    before, start = cpu_seconds(zvkd.pid), time.monotonic()
    time.sleep(seconds)
    share = (cpu_seconds(zvkd.pid) - before) / (time.monotonic() - start) * 100
    stop.set()
    return share


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    options = parser.parse_args()
    paths = programs(options.build, ("zvkd", "zvk-sim"))
    home, env = scratch_environment("fleet-page-")
    env["RACK_PW"] = "bench"
    sim, sim_port = start_simulator(paths["zvk-sim"], env, "--model", "9")
    pages = {path: fleet.capture(sim_port, path) for path in fleet.PAGES}
    receiving, sending = multiprocessing.Pipe(duplex=False)
    replayer = multiprocessing.Process(target=fleet.replay, args=(pages, REPLAYED, sending, 0.01),
                                       daemon=True)
    replayer.start()
    ports = receiving.recv()
    hashed = subprocess.run([paths["zvkd"], "--hash-password"], input=PASSWORD + "\n", check=True,
                            capture_output=True, text=True).stdout.strip()
    port = free_port()
    file = os.path.join(home, "controllers.toml")
    with open(file, "w") as f:
        f.write(f'[serve]\nlisten = "127.0.0.1:{port}"\ninterval = "1s"\n'
                f'basic_auth = {{ alice = "{hashed}" }}\nstate_file = "{home}/w.json"\n'
                f'[controller.live]\naddress = "127.0.0.1:{sim_port}"\npassword_env = "RACK_PW"\n')
        for i, p in enumerate(ports, 1):
            f.write(f'[controller.ctl{i:03d}]\naddress = "127.0.0.1:{p}"\n'
                    'password_env = "RACK_PW"\n')
    os.chmod(file, 0o600)
    zvkd = subprocess.Popen([paths["zvkd"], "--controllers", file], env=env,
                            stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{port}"
    drivers = []
    try:
        time.sleep(3)
        sender, watcher = browser(), browser()
        drivers += [sender, watcher]
        for driver in drivers:
            sign_in(driver, url)
        paint = first_paint_ms(sender, url)
        sender.get(url + "/")
        watcher.get(url + "/")
        WebDriverWait(sender, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "section.card"))
        WebDriverWait(watcher, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "section.card"))
        delay = switch_to_other_ms(sender, watcher)
        cookie = "zvk_session=" + sender.get_cookie("zvk_session")["value"]
        token = sender.execute_script("return document.querySelector('meta[name=zvk-token]').content")
        for driver in drivers:
            driver.quit()
        drivers = []
        idle = cpu_share(zvkd, port, cookie, token, 0)
        busy = cpu_share(zvkd, port, cookie, token, 100)
        rss, _ = memory_kib(zvkd.pid)
    finally:
        for driver in drivers:
            driver.quit()
        zvkd.terminate()
        zvkd.wait()
        sim.terminate()
        replayer.terminate()
    print(f"The fleet page, {REPLAYED + 1} controllers read every second ({os.cpu_count()} cores):")
    print("| measure | figure | goal |")
    print("|---|---|---|")
    print(f"| first paint | {paint:.0f} ms | 1,000 ms |")
    print(f"| switch in one browser to the change in another | {delay:.0f} ms | 1,500 ms |")
    print(f"| zvkd CPU, no page open | {idle:.2f} % of a core | |")
    print(f"| zvkd CPU, 100 pages following | {busy:.2f} % of a core (+{busy - idle:.2f}) | "
          f"+5 % |")
    print(f"| zvkd RSS with 100 pages | {rss / 1024:.1f} MiB | |")
    return 0 if paint <= 1000 and delay <= 1500 and busy - idle <= 5 else 1


if __name__ == "__main__":
    sys.exit(main())
