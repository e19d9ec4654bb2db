"""Two test hosts in network namespaces of their own, the client's and the server's, joined
through a third namespace that holds the line between them: a bridge on each side, a vde hub on
a tap on the client's side and wirefilter carrying the frames to a tap on the server's side
(delay, jitter, bandwidth; this kernel has no netem). Loss and partitions are nftables rules in
the client's namespace. Nothing outside these namespaces is touched; close() ends every process
started in them and removes them, also after a failure."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

CLIENT_ADDRESS = "10.77.0.1"
SERVER_ADDRESS = "10.77.0.2"


def run(*argv, check=True):
    return subprocess.run(argv, check=check, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=30)


def sweep_orphans():
    """Removes the namespaces of earlier runs that were killed before their cleanup (named
    vxTAGPID + c/s/w, PID no longer running), with what still runs in them."""
    listed = run("ip", "netns", "list", check=False).stdout.split("\n")
    for line in listed:
        m = re.match(r"^(vx[a-z]{3}(\d+)[csw])\b", line.strip())
        if not m or os.path.exists(f"/proc/{m.group(2)}"):
            continue
        for pid in run("ip", "netns", "pids", m.group(1), check=False).stdout.split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ValueError, ProcessLookupError):
                pass
        run("ip", "netns", "del", m.group(1), check=False)


class Lab:
    def __init__(self, tag="nf"):
        tag = (re.sub("[^a-z]", "", tag.lower()) + "xxx")[:3]
        sweep_orphans()
        base = f"vx{tag}{os.getpid()}"
        self.client_ns, self.server_ns, self.line_ns = base + "c", base + "s", base + "w"
        self.dir = tempfile.mkdtemp(prefix="vexa-netlab-")
        self.processes = []  # Popen objects, each the leader of its own process group
        self.wirefilter = None
        self.line = {}
        try:
            self._build()
        except BaseException:
            self.close()
            raise

    def _ns(self, ns, *argv, check=True):
        return run("ip", "netns", "exec", ns, *argv, check=check)

    def _build(self):
        for ns in (self.client_ns, self.server_ns, self.line_ns):
            run("ip", "netns", "add", ns)
            self._ns(ns, "ip", "link", "set", "lo", "up")
        run("ip", "link", "add", "h0", "netns", self.client_ns, "type", "veth", "peer", "name",
            "hc", "netns", self.line_ns)
        run("ip", "link", "add", "h0", "netns", self.server_ns, "type", "veth", "peer", "name",
            "hs", "netns", self.line_ns)
        for ns, address in ((self.client_ns, CLIENT_ADDRESS), (self.server_ns, SERVER_ADDRESS)):
            self._ns(ns, "ip", "addr", "add", address + "/24", "dev", "h0")
            self._ns(ns, "ip", "link", "set", "h0", "up")
        w = self.line_ns
        for bridge, members in (("brc", ("hc", "tapa")), ("brs", ("hs", "tapb"))):
            self._ns(w, "ip", "link", "add", bridge, "type", "bridge")
            for m in members:
                if m.startswith("tap"):
                    self._ns(w, "ip", "tuntap", "add", m, "mode", "tap")
                self._ns(w, "ip", "link", "set", m, "master", bridge)
                self._ns(w, "ip", "link", "set", m, "up")
            self._ns(w, "ip", "link", "set", bridge, "up")
        # Two hosts only: fixed neighbours, so that a lossy line never stalls on ARP.
        mac = {}
        for ns in (self.client_ns, self.server_ns):
            mac[ns] = self._ns(ns, "cat", "/sys/class/net/h0/address").stdout.strip()
        self._ns(self.client_ns, "ip", "neigh", "replace", SERVER_ADDRESS, "lladdr",
                 mac[self.server_ns], "dev", "h0", "nud", "permanent")
        self._ns(self.server_ns, "ip", "neigh", "replace", CLIENT_ADDRESS, "lladdr",
                 mac[self.client_ns], "dev", "h0", "nud", "permanent")
        self.switch_dir = os.path.join(self.dir, "switch")
        self._ns(w, "vde_switch", "--daemon", "--hub", "--tap", "tapa", "--sock", self.switch_dir,
                 "--pidfile", os.path.join(self.dir, "switch.pid"))
        self.set_line()
        self.nft("add table inet vexa_faults")
        for chain, hook in (("in", "input"), ("out", "output")):
            self.nft(f"add chain inet vexa_faults {chain} {{ type filter hook {hook} priority 0; }}")

    def set_line(self, delay_ms=0, jitter_ms=0, bytes_per_s=0):
        """The line between the hosts: delay ± jitter each way, a bandwidth in bytes per second
        each way (0: unlimited). Restarts wirefilter; open connections live through it."""
        self._stop_wirefilter()
        args = ["wirefilter", "-v", f"{self.switch_dir}:tap://tapb"]
        if delay_ms:
            args += ["-d", f"{delay_ms}+{jitter_ms}" if jitter_ms else str(delay_ms)]
        if bytes_per_s:
            args += ["-b", str(bytes_per_s)]
        log = open(os.path.join(self.dir, "wirefilter.log"), "ab")
        # wirefilter ends when its standard input does: a sleep that the process group ends.
        self.wirefilter = subprocess.Popen(
            ["ip", "netns", "exec", self.line_ns, "sh", "-c", 'sleep 86400 | "$@"', "sh", *args],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.line = {"delay_ms": delay_ms, "jitter_ms": jitter_ms, "bytes_per_s": bytes_per_s}

    def nft(self, rule):
        self._ns(self.client_ns, "nft", rule)

    def set_loss(self, percent):
        """Drops `percent` of the packets each way (whole percent; 0: none)."""
        self.nft("flush chain inet vexa_faults in")
        self.nft("flush chain inet vexa_faults out")
        if percent:
            for chain, field in (("in", "saddr"), ("out", "daddr")):
                self.nft(f"add rule inet vexa_faults {chain} ip {field} {SERVER_ADDRESS} "
                         f"numgen random mod 100 < {int(percent)} drop")

    def partition(self, cut):
        """Cuts the line (every packet dropped both ways) or heals it, keeping any loss rule."""
        for chain, field in (("in", "saddr"), ("out", "daddr")):
            rule = f"inet vexa_faults {chain} ip {field} {SERVER_ADDRESS} drop comment \"cut\""
            if cut:
                self.nft("insert rule " + rule)
            else:
                listed = self._ns(self.client_ns, "nft", "-a", "list", "chain", "inet",
                                  "vexa_faults", chain).stdout
                for line in listed.splitlines():
                    if 'comment "cut"' in line and "# handle " in line:
                        handle = line.rsplit("# handle ", 1)[1].strip()
                        self.nft(f"delete rule inet vexa_faults {chain} handle {handle}")

    def tcp_backoff(self, ports):
        """How many times TCP has doubled its retransmission wait on the client's connections to
        the server's `ports` (the largest; 0 once the peer acknowledges again), and the seconds
        left until its next retransmission; None when there is no such connection."""
        out = self._ns(self.client_ns, "ss", "-tinoH", "state", "established", "dst",
                       SERVER_ADDRESS, check=False).stdout
        found = None
        for block in re.split(r"\n(?=\S)", out.strip()):
            m = re.search(rf"{re.escape(SERVER_ADDRESS)}:(\d+)", block)
            if not m or int(m.group(1)) not in ports:
                continue
            backoff = re.search(r"\bbackoff:(\d+)", block)
            # ss writes the time left as "7.104ms" (7.104 s), "12sec", "340ms", "2min".
            timer = re.search(r"timer:\(on,(?:(\d+)min)?(?:(\d+)(?:sec|\.))?(?:(\d+)ms)?,", block)
            left = None
            if timer:
                minutes, secs, ms = (int(g) if g else 0 for g in timer.groups())
                left = minutes * 60 + secs + ms / 1000
            value = (int(backoff.group(1)) if backoff else 0, left)
            found = value if found is None or value[0] > found[0] else found
        return found

    def spawn(self, ns, argv, log_path, env=None, stdin_text=None):
        """Starts argv inside namespace `ns` (self.client_ns or self.server_ns), its output
        appended to log_path. The Popen's pid is the program's own (ip netns exec execs it)."""
        log = open(log_path, "ab")
        p = subprocess.Popen(["ip", "netns", "exec", ns, *argv],
                             stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                             stdout=log, stderr=subprocess.STDOUT, env=env,
                             start_new_session=True)
        if stdin_text is not None:
            p.stdin.write(stdin_text.encode())
            p.stdin.close()
        self.processes.append(p)
        return p

    def _stop_wirefilter(self):
        if self.wirefilter is not None:
            end_group(self.wirefilter)
            self.wirefilter = None

    def close(self):
        for p in reversed(self.processes):
            end_group(p)
        self.processes = []
        self._stop_wirefilter()
        pidfile = os.path.join(self.dir, "switch.pid")
        if os.path.exists(pidfile):
            try:
                os.kill(int(open(pidfile).read().strip()), signal.SIGTERM)
            except (ValueError, ProcessLookupError):
                pass
        for ns in (self.client_ns, self.server_ns, self.line_ns):
            # Whatever is left in our own namespaces is ours.
            listed = run("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in listed:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ValueError, ProcessLookupError):
                    pass
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def end_group(p, grace_s=5):
    """SIGTERM to the process group, SIGKILL after grace_s."""
    if p.poll() is not None:
        return
    try:
        os.killpg(p.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        p.wait(timeout=grace_s)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait(timeout=grace_s)
