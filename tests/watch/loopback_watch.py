#!/usr/bin/env python3
"""The loopback watch: runs one practice-site run (scripts/with-sandbox ... run-once) and
one window test while it samples, every 20 ms, the sockets of every process it started
(the program, its browsers, the practice site) and fails on any connection or datagram to
an address that is not loopback.

Where the system allows it (unshare), everything runs in a network namespace of its own:
loopback, and one interface with a private address whose far end answers nothing. Nothing
can leave the machine, a browser still sees a network, and an attempt to reach an outside
address (a DNS query to the resolver included) stays pending long enough to be seen; any
packet sent on that interface is counted too. Without a namespace only the sampling
watches.

    loopback_watch.py SOURCE_DIR QUINTVALE
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

NETNS_MARK = "QUINT_WATCH_NETNS"
OUTSIDE_IF = "qvout0"
SAMPLE_EVERY = 0.02
# Ports of local discovery (mDNS, SSDP, LLMNR): a socket bound to one sends to a group.
DISCOVERY_PORTS = {5353, 1900, 5355}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def enter_namespace():
    """Re-runs this script in a user and network namespace of its own when possible."""
    if os.environ.get(NETNS_MARK) or not shutil.which("unshare") or not shutil.which("ip"):
        return
    if subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode != 0:
        print("watch: no network namespace here (unshare refused); sampling only")
        return
    env = dict(os.environ, **{NETNS_MARK: "1"})
    os.execvpe("unshare", ["unshare", "-rn", sys.executable] + sys.argv, env)


def set_up_namespace():
    peer = OUTSIDE_IF + "p"
    steps = [
        ["ip", "link", "set", "lo", "up"],
        ["ip", "link", "add", OUTSIDE_IF, "type", "veth", "peer", "name", peer],
        ["sysctl", "-qw", "net.ipv6.conf.%s.disable_ipv6=1" % OUTSIDE_IF],
        ["sysctl", "-qw", "net.ipv6.conf.%s.disable_ipv6=1" % peer],
        ["ip", "addr", "add", "10.213.0.2/24", "dev", OUTSIDE_IF],
        ["ip", "link", "set", peer, "up"],
        ["ip", "link", "set", OUTSIDE_IF, "up"],
        ["ip", "route", "add", "default", "via", "10.213.0.1"],
    ]
    for step in steps:
        r = subprocess.run(step, capture_output=True, text=True)
        if r.returncode != 0 and step[0] != "sysctl":
            fail("namespace set-up %s: %s" % (" ".join(step), r.stderr.strip()))
        if r.returncode != 0:
            # Without sysctl, the kernel's own IPv6 start-up packets are told apart by type.
            for path in ("/proc/sys/net/ipv6/conf/%s/disable_ipv6" % n for n in (OUTSIDE_IF, peer)):
                try:
                    with open(path, "w") as f:
                        f.write("1")
                except OSError:
                    pass


def answer_for_the_gateway():
    """The far end's hardware address stands for the gateway, so that packets for outside
    addresses are sent on to it (and read there) instead of waiting for an ARP answer."""
    peer = OUTSIDE_IF + "p"
    out = subprocess.run(["ip", "-o", "link", "show", peer], capture_output=True, text=True).stdout
    mac = re.search(r"link/ether ([0-9a-f:]{17})", out)
    if mac:
        subprocess.run(["ip", "neigh", "add", "10.213.0.1", "lladdr", mac.group(1), "dev",
                        OUTSIDE_IF, "nud", "permanent"], capture_output=True)


def dns_name(payload):
    labels, at = [], 12
    while at < len(payload) and payload[at] != 0 and len(labels) < 64:
        n = payload[at]
        labels.append(payload[at + 1:at + 1 + n].decode(errors="replace"))
        at += 1 + n
    return ".".join(labels)


class Sniffer:
    """Reads what arrives at the far end of the outside interface: what was sent off loopback."""

    def __init__(self):
        self.seen = []
        self.stop = threading.Event()
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(3))
        self.sock.bind((OUTSIDE_IF + "p", 0))
        self.sock.settimeout(0.2)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            try:
                pkt = self.sock.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            if len(pkt) < 20 or pkt[0] >> 4 != 4:
                continue
            proto, dst = pkt[9], socket.inet_ntoa(pkt[16:20])
            body = pkt[(pkt[0] & 15) * 4:]
            dport = struct.unpack(">H", body[2:4])[0] if len(body) >= 4 else 0
            what = {6: "tcp", 17: "udp"}.get(proto, "ip proto %d" % proto)
            if proto == 17 and dport == 53 and len(body) > 20:
                what = "DNS query for %s" % dns_name(body[8:])
            self.seen.append("%s to %s:%d" % (what, dst, dport))
            print("watch: sent off loopback: %s" % self.seen[-1], flush=True)


def packets_out():
    with open("/proc/net/dev") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name.strip() == OUTSIDE_IF:
                return int(rest.split()[9])
    return 0


def decode(hex_addr, v6):
    addr, port = hex_addr.split(":")
    raw = bytes.fromhex(addr)
    if v6:
        raw = b"".join(struct.pack("<I", w) for w in struct.unpack(">4I", raw))
        return socket.inet_ntop(socket.AF_INET6, raw), int(port, 16)
    return socket.inet_ntop(socket.AF_INET, raw[::-1]), int(port, 16)


def loopback_or_none(ip):
    if ip in ("0.0.0.0", "::", "::1") or ip.startswith("127."):
        return True
    return ip.startswith("::ffff:127.") or ip == "::ffff:0.0.0.0"


def descendants(root):
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        for c in children.get(pid, []):
            out.append(c)
            todo.append(c)
    return out


def socket_inodes(pid):
    found = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:["):
                found.add(link[8:-1])
    except OSError:
        pass
    return found


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")[:100].strip()
    except OSError:
        return "(gone)"


class Watch:
    def __init__(self, in_namespace):
        self.in_namespace = in_namespace
        self.caught = {}  # (proto, peer) -> first process seen with it
        self.samples = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def suspects(self):
        """Sockets of this namespace whose peer or binding reaches off loopback."""
        out = []
        for proto in ("tcp", "tcp6", "udp", "udp6"):
            try:
                with open("/proc/self/net/" + proto) as f:
                    lines = f.readlines()[1:]
            except OSError:
                continue
            for line in lines:
                cols = line.split()
                local, remote, inode = cols[1], cols[2], cols[9]
                v6 = proto.endswith("6")
                (lip, lport), (rip, rport) = decode(local, v6), decode(remote, v6)
                if not loopback_or_none(rip):
                    out.append((inode, proto, "%s:%d" % (rip, rport)))
                elif not loopback_or_none(lip):
                    out.append((inode, proto, "bound to %s:%d" % (lip, lport)))
                elif proto.startswith("udp") and lport in DISCOVERY_PORTS:
                    out.append((inode, proto, "discovery port %d (multicast)" % lport))
        return out

    def run(self):
        me = os.getpid()
        while not self.stop.is_set():
            self.samples += 1
            found = self.suspects()
            if found:
                owners = {}
                for pid in descendants(me):
                    for inode in socket_inodes(pid):
                        owners.setdefault(inode, pid)
                for inode, proto, peer in found:
                    pid = owners.get(inode)
                    if pid is None and not self.in_namespace:
                        continue  # another user's process on the shared network
                    key = (proto, peer)
                    if key not in self.caught:
                        who = command_of(pid) if pid else "(a process of this test, gone)"
                        self.caught[key] = who
                        print("watch: %s %s by %s" % (proto, peer, who), flush=True)
            time.sleep(SAMPLE_EVERY)


def run_step(name, cmd, env, timeout, cwd):
    print("watch: running %s" % name, flush=True)
    r = subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        print(r.stderr[-4000:])
        fail("%s exited with %d" % (name, r.returncode))
    return r.stdout + r.stderr


def main():
    enter_namespace()
    src, exe = sys.argv[1], os.path.abspath(sys.argv[2])
    in_namespace = bool(os.environ.get(NETNS_MARK))
    sniffer = None
    if in_namespace:
        set_up_namespace()
        answer_for_the_gateway()
        try:
            sniffer = Sniffer()
        except OSError as e:
            print("watch: the outside interface is counted, not read (%s)" % e)
    watch = Watch(in_namespace)
    sent_before = packets_out() if in_namespace else 0
    watch.thread.start()
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QUINT_SEALED="1", QUINT_SANDBOX_DATA=os.path.join(tmp, "practice"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "xdg"), HOME=os.path.join(tmp, "home"))
        env.setdefault("QUINT_SPEED", "0.02")
        env.pop(NETNS_MARK, None)
        out = run_step("a practice-site run",
                       [os.path.join(src, "scripts", "with-sandbox"), exe, "run-once"],
                       env, 400, src)
        summary = re.search(r"■ Done\.  Summary: (\d+) posted, (\d+) failed\.", out)
        if not summary or int(summary.group(1)) == 0:
            print(out[-4000:])
            fail("the practice-site run posted nothing")
        print("watch: " + summary.group(0), flush=True)
        run_step("the window test",
                 [sys.executable, os.path.join(src, "tests", "ui", "window_test.py"), exe],
                 env, 150, src)
    # What the browsers still had open as they closed is seen by a last few samples.
    time.sleep(0.3)
    watch.stop.set()
    watch.thread.join()
    if sniffer:
        sniffer.stop.set()
        sniffer.thread.join()
    sent = packets_out() - sent_before if in_namespace else 0
    print("watch: %d samples, %d packets sent towards an outside address" % (watch.samples, sent))
    if watch.caught or sent:
        caught = ["%s %s (%s)" % (p, a, w) for (p, a), w in watch.caught.items()]
        if sniffer:
            caught += sorted(set(sniffer.seen))
        fail("reached off loopback: %s" % ("; ".join(caught) or "%d packets" % sent))
    print("ok: nothing but loopback")


if __name__ == "__main__":
    main()
