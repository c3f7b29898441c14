"""What the window scripts share: running the program with a page probe, reading the
probe's reports from the program's output, and the command lines of running processes."""
import json
import os
import queue
import subprocess
import sys
import threading
import time


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run_probe(exe, env, timeout):
    """Starts the program, whose window runs the probe named by QUINT_UI_TEST_SCRIPT in
    `env`, and gives the running process and the probe's reports by step, once the probe
    reports "closing". Fails when the page reports an error or nothing comes in time. The
    program runs sealed: its start-up update check and every other outside address stay on
    a loopback port that refuses."""
    env = dict(env, QUINT_SEALED="1")
    proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True).start()
    reports = {}
    deadline = time.time() + timeout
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
    return proc, reports


def wait_closed(proc):
    """Fails unless the program ends by itself, with status 0, within 20 s."""
    try:
        rc = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("closing the window did not end the program")
    if rc != 0:
        fail("exit status %d" % rc)


def command_lines():
    """(pid, command line with blanks between the arguments) of every running process."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                found.append((pid, f.read().replace(b"\0", b" ").decode(errors="replace")))
        except OSError:
            continue
    return found
