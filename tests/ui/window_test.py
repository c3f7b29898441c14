#!/usr/bin/env python3
"""The window end to end: quintvale opens its page in an app window, the page reaches the
Api through window.api, Stop shows in the status line, and closing the window ends the
program without leaving its browser behind."""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def main():
    exe = sys.argv[1]
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_probe.js")
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, LOCALAPPDATA=data, QUINT_UI_TEST_SCRIPT=probe)
        proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True).start()

        reports = {}
        deadline = time.time() + 60
        while "closing" not in reports and "error" not in reports:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                proc.kill()
                fail("no report from the page in time; got %r" % reports)
            if line.startswith("ui-test: "):
                r = json.loads(line[len("ui-test: "):])
                reports[r["step"]] = r
        if "error" in reports:
            proc.kill()
            fail("page error: " + reports["error"]["message"])

        if reports["state"]["version"] != "1.47":
            fail("version %r" % reports["state"]["version"])
        if not reports["state"]["methods_ok"]:
            fail("api.poll is not a function")
        if "unknown method" not in (reports["unknown"]["message"] or ""):
            fail("unknown method was not rejected: %r" % reports["unknown"])
        if reports["frame"]["theme"] != "dark":
            fail("a frame inside the page reached the Api")
        if not reports["stop-button"]["disabled"]:
            fail("Stop is enabled while nothing runs")
        if reports["status"]["text"] != "Stopping…":
            fail("status line %r" % reports["status"]["text"])
        if "Stopping after current file" not in reports["status"]["log"]:
            fail("stop line missing from the log")

        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("closing the window did not end the program")
        if rc != 0:
            fail("exit status %d" % rc)
        app_profile = os.path.join(data, "Quintvale", "profiles", "_app") + " "
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if app_profile in cmd:
                fail("the window's browser still runs: " + cmd[:200])
    print("ok")


if __name__ == "__main__":
    main()
