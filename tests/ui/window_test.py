#!/usr/bin/env python3
"""The window end to end: quintvale opens its page in an app window, the page reaches the
Api through window.api, Stop shows in the status line, and closing the window ends the
program without leaving its browser behind."""
import os
import sys
import tempfile
import time

# The shared helpers sit in tests/support; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_run import command_lines, fail, run_probe, wait_closed  # noqa: E402


def main():
    exe = sys.argv[1]
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_probe.js")
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, LOCALAPPDATA=data, QUINT_UI_TEST_SCRIPT=probe)
        proc, reports = run_probe(exe, env, 60)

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

        wait_closed(proc)
        # The program ends its browser's process group as it exits; a killed process can
        # still be listed for a moment while the kernel takes it down, so only one still
        # there after a few seconds is a browser left running.
        app_profile = os.path.join(data, "Quintvale", "profiles", "_app") + " "
        deadline = time.monotonic() + 5
        while True:
            left = [cmd for _, cmd in command_lines() if app_profile in cmd]
            if not left or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if left:
            fail("the window's browser still runs: " + left[0][:200])
    print("ok")


if __name__ == "__main__":
    main()
