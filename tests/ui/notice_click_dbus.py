#!/usr/bin/env python3
"""A desktop notice's click end to end on Linux: the program's window is open; a test
notice asked from the command line goes through the real notify-send over a private D-Bus
session bus to a stand-in freedesktop notification service, which "clicks" it
(ActionInvoked "default"); the click starts `quintvale --view history`, and the window
switches to History. Skips (77) without dbus-daemon, notify-send or Python's GObject
bindings (python3-gi)."""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_run import fail, wait_closed  # noqa: E402

try:
    from gi.repository import Gio, GLib
except ImportError:
    print("skipped: no python3-gi")
    sys.exit(77)
if not shutil.which("dbus-daemon") or not shutil.which("notify-send"):
    print("skipped: needs dbus-daemon and notify-send (libnotify-bin)")
    sys.exit(77)

SERVICE_XML = """<node><interface name='org.freedesktop.Notifications'>
<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>
<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>
<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
<arg type='u' direction='out'/></method>
<method name='GetCapabilities'><arg type='as' direction='out'/></method>
<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>
<arg type='s' direction='out'/><arg type='s' direction='out'/></method>
<method name='CloseNotification'><arg type='u' direction='in'/></method>
<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
</interface></node>"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"

# The probe: the window reports whether History is the view shown, twice a second, and
# closes itself once it is.
PROBE = """
window.addEventListener('load', () => {
  setInterval(() => {
    const tab = document.getElementById('tab-history');
    if (!tab) return;
    const shown = tab.getAttribute('aria-selected') === 'true' && !document.getElementById('view-history').hidden;
    window.__quintvale_test_report(JSON.stringify({step: shown ? 'closing' : 'editor'}));
    if (shown) window.close();
  }, 500);
});
"""


class StandInService:
    """Owns org.freedesktop.Notifications on the session bus; every notice is clicked half a
    second after it came, then closed."""

    def __init__(self):
        self.notices = []
        self.owned = threading.Event()
        self.node = Gio.DBusNodeInfo.new_for_xml(SERVICE_XML)
        self.loop = GLib.MainLoop()

    def on_call(self, conn, sender, path, iface, method, params, inv):
        if method == "Notify":
            app, _, _, summary, body, actions, _, _ = params.unpack()
            self.notices.append({"app": app, "summary": summary, "body": body, "actions": actions})
            nid = len(self.notices)
            inv.return_value(GLib.Variant("(u)", (nid,)))

            def click():
                conn.emit_signal(sender, PATH, IFACE, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
                conn.emit_signal(sender, PATH, IFACE, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
                return False

            GLib.timeout_add(500, click)
        elif method == "GetCapabilities":
            inv.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            inv.return_value(GLib.Variant("(ssss)", ("stand-in", "quintvale tests", "1", "1.2")))
        else:
            inv.return_value(None)

    def on_bus(self, conn, name):
        # The private bus ends with the test; that must not end this process (GDBus's default).
        conn.set_exit_on_close(False)
        conn.register_object(PATH, self.node.interfaces[0], self.on_call, None, None)

    def run(self):
        Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, self.on_bus,
                         lambda conn, name: self.owned.set(), None)
        self.loop.run()


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + tmp + "/bus",
                                "--print-address"], stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            if not address:
                fail("the private session bus did not start")
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
            service = StandInService()
            threading.Thread(target=service.run, daemon=True).start()
            if not service.owned.wait(10):
                fail("the stand-in notification service did not get its name")
            check(exe, tmp, service)
        finally:
            bus.kill()
            bus.wait()
    print("ok")


def check(exe, tmp, service):
    data = os.path.join(tmp, "local", "Quintvale")
    os.makedirs(data)
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"desktop_notify": True, "pages": [], "accounts": []}, f)
    probe = os.path.join(tmp, "probe.js")
    with open(probe, "w") as f:
        f.write(PROBE)
    env = dict(os.environ, LOCALAPPDATA=os.path.join(tmp, "local"), QUINT_UI_TEST_SCRIPT=probe, QUINT_SEALED="1")
    window = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    steps = queue.Queue()

    def read():
        for line in window.stdout:
            if line.startswith("ui-test: "):
                steps.put(json.loads(line[len("ui-test: "):])["step"])

    threading.Thread(target=read, daemon=True).start()

    def next_step(wait):
        try:
            return steps.get(timeout=wait)
        except queue.Empty:
            window.kill()
            fail("no report from the window in time; notices: %r" % service.notices)

    if next_step(60) != "editor":
        window.kill()
        fail("the window did not open on its first view")
    # The call is forwarded to the open window, whose Api shows the notice.
    call = subprocess.run([exe, "call", "test_notice"], env=env, capture_output=True, text=True, timeout=60)
    if call.returncode != 0 or '"channel":"desktop","ok":true' not in call.stdout:
        window.kill()
        fail("test_notice: %s %s" % (call.stdout, call.stderr))
    deadline = time.time() + 30
    while next_step(max(0.1, deadline - time.time())) != "closing":
        pass
    wait_closed(window)
    if len(service.notices) != 1:
        fail("notices shown: %r" % service.notices)
    notice = service.notices[0]
    if notice["app"] != "Quintvale" or "default" not in notice["actions"][::2]:
        fail("the notice asks for no click: %r" % notice)


if __name__ == "__main__":
    main()
