#!/usr/bin/python3
"""Takes the secret service's name on the session bus and never answers its session request, as
a secret service does while its prompt waits for a person ("Choose password for new keyring");
runs the command given meanwhile, and exits with its status. Run inside dbus-run-session."""
import subprocess
import sys

from gi.repository import Gio, GLib

INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" name="algorithm" direction="in"/>
      <arg type="v" name="input" direction="in"/>
      <arg type="v" name="output" direction="out"/>
      <arg type="o" name="result" direction="out"/>
    </method>
    <property type="ao" name="Collections" access="read"/>
  </interface>
</node>""").interfaces[0]
waiting = []  # the calls that never get their answer


def on_call(connection, sender, path, interface, method, parameters, invocation):
    waiting.append(invocation)


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("ao", [])


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/org/freedesktop/secrets", INTERFACE, on_call, on_property, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), None,
              Gio.DBusCallFlags.NONE, -1, None)

loop = GLib.MainLoop()
command = subprocess.Popen(sys.argv[1:])
status = []


def check():
    if command.poll() is None:
        return True
    status.append(command.returncode)
    loop.quit()
    return False


GLib.timeout_add(50, check)
loop.run()
sys.exit(status[0])
