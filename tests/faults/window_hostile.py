#!/usr/bin/env python3
"""Messages the window's host cannot decode (a lone surrogate, 50,000-deep nesting) are
answered with a reason, the program keeps running and config.json stays valid. Then the
program is killed with SIGKILL: none of its browser's processes may outlive it by 2 s."""
import json
import os
import subprocess
import sys
import tempfile
import time

# The shared helpers sit in tests/support; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_run import command_lines, fail, run_probe, wait_closed  # noqa: E402


def main():
    exe = sys.argv[1]
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_probe.js")
    with tempfile.TemporaryDirectory() as data:
        os.makedirs(os.path.join(data, "Quintvale"))
        cfg = os.path.join(data, "Quintvale", "config.json")
        with open(cfg, "w") as f:
            json.dump({"pages": [{"page_id": "1", "account_id": "a1", "account_name": "A"}]}, f)
        env = dict(os.environ, LOCALAPPDATA=data, QUINT_UI_TEST_SCRIPT=probe,
                   XDG_CONFIG_HOME=os.path.join(data, "xdg"))
        proc, reports = run_probe(exe, env, 90)
        res = reports["results"]["results"]
        s = res["surrogate"]
        if s["ok"] or "could not be read" not in s["reason"] or "surrogate" not in s["reason"]:
            fail("lone surrogate: %r" % s)
        d = res["deep"]
        if d["ok"] or "nested deeper than 300 levels" not in d["reason"]:
            fail("deep nesting: %r" % d)
        if not res["after"]["ok"] or res["after"]["value"].get("version") != "1.47":
            fail("the host stopped answering: %r" % res["after"])
        if res["huge"] != {"ok": True, "value": {"ok": True}}:
            fail("1 MB name: %r" % str(res["huge"])[:200])
        wait_closed(proc)
        with open(cfg) as f:
            doc = json.load(f)
        if len(doc["pages"][0]["account_name"]) != 1 << 20:
            fail("the 1 MB name was not stored whole")
        lingering = kill_and_count(exe, dict(env, QUINT_UI_TEST_SCRIPT=""), data)
        if lingering:
            fail("browser processes outlived a SIGKILL by 2 s: " + "; ".join(lingering))
    print("window-hostile: 4 hostile calls through the window's bridge, each answered; config.json valid; "
          "no browser process outlived a SIGKILL")


def browser_processes(marker):
    return [pid + " " + cmd[:120] for pid, cmd in command_lines()
            if marker in cmd and ("--type=" in cmd or "--user-data-dir" in cmd)]


def kill_and_count(exe, env, data):
    """Opens the window, waits for its browser's helper processes, kills the program with
    SIGKILL and gives the browser processes still running 2 s later."""
    marker = os.path.join(data, "Quintvale", "profiles")
    proc = subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    deadline = time.time() + 30
    while time.time() < deadline and len(browser_processes(marker)) < 3:
        time.sleep(0.1)
    time.sleep(0.5)
    proc.kill()
    proc.wait()
    time.sleep(2)
    return browser_processes(marker)


if __name__ == "__main__":
    main()
