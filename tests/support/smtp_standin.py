#!/usr/bin/env python3
"""A loopback SMTP server for the notices' tests (Debian's python3-aiosmtpd).

    smtp_standin.py OUT_DIR USER PASSWORD

Listens on 127.0.0.1 on a free port, prints that port on one line, takes AUTH LOGIN/PLAIN
with the given user and password only (over plain SMTP: loopback), and writes each message
it accepts to OUT_DIR/N.eml, with the envelope in OUT_DIR/N.json. Ends on SIGTERM or when
its standard input closes. Exits 77 when aiosmtpd is missing."""
import json
import logging
import os
import signal
import sys
import threading
import warnings

try:
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult
except ImportError:
    sys.exit(77)

warnings.simplefilter("ignore")
logging.disable(logging.WARNING)
out_dir, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
count = 0
lock = threading.Lock()


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        with lock:
            count += 1
            n = count
        with open(os.path.join(out_dir, f"{n}.eml"), "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(os.path.join(out_dir, f"{n}.json"), "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "login": getattr(session, "auth_data", None) and user}, f)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (auth_data.login.decode() == user and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False)


import socket
with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    free_port = probe.getsockname()[1]
controller = Controller(Handler(), hostname="127.0.0.1", port=free_port,
                        authenticator=authenticator, auth_require_tls=False,
                        auth_required=True)
controller.start()
print(free_port, flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
stop.wait()
controller.stop()
