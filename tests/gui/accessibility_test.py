#!/usr/bin/python3
"""The window as an assistive client drives it: a screen reader's or on-screen keyboard's view
through AT-SPI (pyatspi), on a private accessibility bus under Xvfb, against zvk-sim.

It walks the tree (names, roles, label relations, states), types the connection into the fields
through the Editable Text interface, presses Get Status through the Action interface, counts
the events of one outlet press, and clicks (through the X server, with xdotool) on an outlet
during a pause.

Usage: accessibility_test.py ZVK_SWITCHER ZVK_SIM  (inside xvfb-run and dbus-run-session)
Exits 77 (skipped) where the accessibility bus or its Python client is missing.
"""
import collections
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print(f"skipped: pyatspi cannot be imported ({error}); scripts/deps.sh installs it")
    sys.exit(SKIP)
if not os.path.exists(LAUNCHER):
    print(f"skipped: {LAUNCHER} is missing; scripts/deps.sh installs at-spi2-core")
    sys.exit(SKIP)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}")


def pump(seconds):
    """Delivers the accessibility events that arrive within `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        if condition():
            return True
    check(False, f"{what} (waited {seconds} s)")
    return False


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


class Window:
    """The window's accessible objects, found by role and name."""

    def __init__(self, app):
        self.app = app

    def all(self, role=None):
        return [n for n in walk(self.app) if role is None or n.getRoleName() == role]

    def named(self, name, role=None):
        for node in self.all(role):
            if node.name == name:
                return node
        return None

    def starting(self, prefix, role):
        return [n for n in self.all(role) if n.name.startswith(prefix)]


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def find_app(name, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def start_simulator(simulator, password):
    """The simulator, and the list its requests land in ("GET /index.htm 200 admin") as they
    come."""
    sim = subprocess.Popen([simulator, "--port", "0", "--log"], stdout=subprocess.PIPE, text=True,
                           env={**os.environ, "ZVK_SIM_PASSWORD": password})
    first = sim.stdout.readline()
    requests = []

    def read():
        for line in sim.stdout:
            requests.append(line.strip())
    threading.Thread(target=read, daemon=True).start()
    return sim, int(first.rsplit(":", 1)[1]), requests


def check_tree(window):
    fields = {"User": "text", "IP Address / URL": "text", "Port": "text",
              "Password": "password text"}
    for row in (1, 2, 3):
        fields[f"Script {row} description"] = "text"
        fields[f"Script {row} line"] = "text"
    for name, role in fields.items():
        check(window.named(name, role) is not None, f"a {role} field named {name!r}")
    for name, role in fields.items():
        field = window.named(name, role)
        if name.startswith("Script"):
            continue
        check(field is not None and labelled_by(field) == [name],
              f"the field {name!r} is labelled by its label")
    for row in (1, 2, 3):
        check(window.named(f"Run script {row}, Script {row}", "push button") is not None,
              f"the Run Script button of row {row} says which it is")
    bars = window.all("status bar")
    check(len(bars) == 1, "one status bar")
    outlets = window.starting("Outlet ", "push button")
    check(len(outlets) == 8, f"eight outlet buttons, found {[o.name for o in outlets]}")
    check(window.named("Outlet 3, Switch 3, not read yet", "push button") is not None,
          "outlet 3 says it has not been read yet")
    reset_all = window.named("Reset All", "push button")
    check(reset_all is not None and
          not reset_all.getState().contains(pyatspi.STATE_SHOWING),
          "Reset All is not shown outside the administrative mode")


def type_connection(window, port, password):
    """Fills the fields as an on-screen keyboard or dictation would."""
    for name, role, text in (("IP Address / URL", "text", "127.0.0.1"),
                             ("Port", "text", str(port)), ("Password", "password text", password)):
        field = window.named(name, role)
        if field is None:
            raise SystemExit(f"FAILED: no {role} field named {name!r} to type into")
        field.queryEditableText().setTextContents(text)
    pump(0.3)
    port_field = window.named("Port", "text")
    port_field.queryEditableText().setTextContents("80a")
    pump(0.3)
    check(text_of(port_field) == str(port), "the port field refuses a letter, however it comes")


def read_status(window):
    window.named("Get Status", "push button").queryAction().doAction(0)
    wait_until(lambda: window.named("Outlet 3, Switch, on", "push button") is not None, 20,
               "Get Status pressed through the Action interface reads the controller")
    bar = window.all("status bar")[0]
    check(bar.name == "Ready", f"the status bar reads Ready, not {bar.name!r}")
    check(window.named("Larkspur Switch IV", "label") is not None, "the model is shown")


def count_one_press(window):
    events = []
    listener = lambda event: events.append(event)  # noqa: E731
    pyatspi.Registry.registerEventListener(listener, "object")
    pump(0.5)
    events.clear()
    window.named("Outlet 5, Camera, off", "push button").queryAction().doAction(0)
    wait_until(lambda: window.named("Outlet 5, Camera, on", "push button") is not None, 20,
               "pressing outlet 5 switches it on")
    pump(1.0)
    pyatspi.Registry.deregisterEventListener(listener, "object")
    kinds = collections.Counter(event.type for event in events)
    renamed = collections.Counter(
        event.source.name for event in events
        if event.type == "object:property-change:accessible-name" and event.source is not None)
    print(f"one outlet press: {len(events)} events, {dict(kinds)}")
    # A read renames an outlet button at most four times (its label and caption reset, then
    # read), and Qt adds one event per caption change; a name set again unchanged is noise.
    for name, count in renamed.items():
        if name.startswith("Outlet "):
            check(count <= 6, f"{name!r} was renamed {count} times for one press")


def click(node):
    """A person's click on the middle of a control: through the X server, as a mouse makes it."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2),
                    str(extents.y + extents.height // 2), "click", "1"], check=True)


def check_a_click_waits_through_a_pause(window, requests):
    """A click on an outlet during the 3 s pause after a script run waits for the pause to end,
    and is handled then."""
    run = window.named("Run script 1, Script 1", "push button")
    outlet = window.named("Outlet 3, Switch, on", "push button")
    if run is None or outlet is None:
        check(False, "the Run Script button and outlet 3 are there to click")
        return
    requests.clear()
    click(run)
    if not wait_until(lambda: any("/script?run002=run" in r for r in requests), 10,
                      "a click on Run Script starts the script"):
        return
    time.sleep(0.5)
    click(outlet)
    time.sleep(1.5)  # still within the pause
    check(not any("/outlet?3=" in r for r in requests),
          "the click on outlet 3 waits while the pause lasts")
    wait_until(lambda: any("/outlet?3=OFF" in r for r in requests), 15,
               "the click on outlet 3 is handled once the pause is over")


def main():
    switcher, simulator = sys.argv[1], sys.argv[2]
    password = "a11y-test"
    scratch = tempfile.mkdtemp()
    processes = []
    try:
        # Its own session, so that the bus it starts goes with it.
        processes.append(subprocess.Popen([LAUNCHER, "--launch-immediately"],
                                          start_new_session=True))
        pyatspi.Registry.getDesktop(0)  # waits for the bus the window will find
        sim, port, requests = start_simulator(simulator, password)
        processes.append(sim)
        environment = {**os.environ, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                       "QT_QPA_PLATFORM": "xcb", "XDG_CONFIG_HOME": scratch, "HOME": scratch}
        processes.append(subprocess.Popen([switcher], env=environment))
        app = find_app("ZVK Example", 30)
        if app is None:
            check(False, "the window appears on the accessibility bus")
            return 1
        window = Window(app)
        # The settings have loaded (an empty address) before anything is typed.
        address = lambda: window.named("IP Address / URL", "text")  # noqa: E731
        wait_until(lambda: address() is not None and text_of(address()) == "", 20,
                   "the settings load")
        check_tree(window)
        type_connection(window, port, password)
        read_status(window)
        count_one_press(window)
        check_a_click_waits_through_a_pause(window, requests)
    finally:
        for process in reversed(processes):
            process.kill()
            process.wait()
        try:
            os.killpg(processes[0].pid, signal.SIGKILL)  # the buses the launcher started
        except ProcessLookupError:
            pass  # they ended with it
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("passed: names, roles, relations, states, typed fields, actions, events, a click "
          "kept through a pause")
    return 0


if __name__ == "__main__":
    sys.exit(main())
