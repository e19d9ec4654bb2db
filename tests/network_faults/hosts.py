"""The programs on the test hosts: the devserver on the server's host, headless clients driven
through their command pipe and read back through their output and screen dumps, and ffmpeg
publishing or ffprobe reading a stream. Every wait is bounded."""

import json
import os
import re
import subprocess
import threading
import time

import netlab

WEB_PORT = 8080
RTMP_PORTS = (1935, 1936)
MONITOR_KEY = "ABCDEFGHIJ0123456789"
# Publishes and plays a title from outside the client (ffmpeg, ffprobe).
STREAM_KEY = "NetFaultsStreamKey0001"
ACCOUNTS = {  # user: (password, stream name)
    "field": ("pw-field-7Qx", "field_camera"),
    "instructor": ("pw-instructor-3Kd", "instructor_camera"),
}


def client_has_option(program, option):
    out = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30,
                         stdin=subprocess.DEVNULL)
    return option in out.stdout + out.stderr


def file_video_dts(path):
    """The timestamps of a media file's video packets, in order."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=dts_time", "-of", "csv=p=0", path], capture_output=True,
                         text=True, timeout=120, stdin=subprocess.DEVNULL)
    values = []
    for line in out.stdout.split():
        try:
            values.append(float(line.strip().strip(",")))
        except ValueError:
            pass
    return values


def wait_until(pred, timeout_s, step_s=0.1):
    end = time.monotonic() + timeout_s
    while True:
        value = pred()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step_s)


def spawn_read(lab, ns, argv, log_path, lines, env=None, stdin_text=None):
    """Starts argv on host `ns`; a thread appends (monotonic time, line) of its output to
    `lines` and to log_path."""
    out = open(log_path, "ab")
    p = subprocess.Popen(["ip", "netns", "exec", ns, *argv],
                         stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                         start_new_session=True)
    lab.processes.append(p)
    if stdin_text is not None:
        p.stdin.write(stdin_text.encode())
        p.stdin.close()

    def read():
        with out:
            for raw in p.stdout:
                out.write(raw)
                out.flush()
                lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return p, reader


class Devserver:
    def __init__(self, lab, program, work):
        self.lab, self.program, self.work = lab, program, work
        self.log_path = os.path.join(work, "devserver.log")
        self.config_path = os.path.join(work, "devserver.json")
        config = {
            "listen": {"bind": netlab.SERVER_ADDRESS, "web_port": WEB_PORT,
                       "rtmp_ports": list(RTMP_PORTS)},
            "media": {"monitor_key": MONITOR_KEY,
                      "applications": [{"publish": "live_receiver"}]},
            "accounts": [{"user": user, "password": pw, "account_key": "KEY" + user.upper(),
                          "remote_assist": True,
                          "titles": [{"l_title": user + "の現場", "s_name": stream,
                                      "stream_key": STREAM_KEY}]}
                         for user, (pw, stream) in ACCOUNTS.items()],
        }
        with open(self.config_path, "w") as f:
            json.dump(config, f)
        self.process = None

    def start(self):
        self.lines = []  # (monotonic time, line) of the devserver's output
        self.process, self._reader = spawn_read(self.lab, self.lab.server_ns,
                                                [self.program, "--config", self.config_path],
                                                self.log_path, self.lines)
        if not wait_until(lambda: self.log().count("listen: ") >= 1 + len(RTMP_PORTS), 10):
            raise RuntimeError("the devserver did not start:\n" + self.log())

    def log(self):
        return "\n".join(line for _, line in list(self.lines))

    def events(self, kind, since=0.0):
        """Times of the event lines of `kind` ("publish", "close" ...) at or after `since`."""
        return [(t, line) for t, line in list(self.lines)
                if t >= since and line.startswith(kind + ": ")]

    @property
    def web_address(self):
        return f"{netlab.SERVER_ADDRESS}:{WEB_PORT}"

    def stream_url(self, stream):
        return (f"rtmp://{netlab.SERVER_ADDRESS}:{RTMP_PORTS[0]}/live_receiver/{stream}"
                f"?key={STREAM_KEY}")


class Client:
    """A headless client on host `ns`, in a home of its own, signed in as `user`."""

    def __init__(self, lab, ns, program, work, user, server, install=None, record=None):
        self.lab, self.ns, self.program, self.user, self.server = lab, ns, program, user, server
        self.base = os.path.join(work, user)
        self.home = self.base + "-home"
        os.makedirs(os.path.join(self.home, ".config", "vexa-encoder"), exist_ok=True)
        self.log_path = self.base + "-log.txt"
        self.dump_path = self.base + "-dump.json"
        self.fifo = self.base + "-commands"
        self.record_path = os.path.join(self.home, ".config", "vexa-encoder",
                                        "conectiontoken_param_setup7.json")
        if record:
            with open(self.record_path, "w") as f:
                json.dump(record, f)
        if install:
            with open(os.path.join(self.home, ".config", "vexa-encoder", "install.json"), "w") as f:
                json.dump(install, f)
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo, 0o600)
        # Read and write, so the pipe never reports its end while the client restarts.
        self.pipe = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        self.process = None
        self.lines = []  # (monotonic time, line) of the client's output
        self._reader = None

    def start(self, extra=()):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   QT_QPA_PLATFORM="offscreen")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        argv = [self.program, "--headless", "--commands", self.fifo, "--dump", self.dump_path,
                "--server", self.server.web_address, "--user", self.user, "--password-stdin",
                "--rtmp-ports", ",".join(map(str, RTMP_PORTS)), "--synthetic-devices", *extra]
        self.process, self._reader = spawn_read(self.lab, self.ns, argv, self.log_path,
                                                self.lines, env=env,
                                                stdin_text=ACCOUNTS[self.user][0] + "\n")

    def send(self, text):
        os.write(self.pipe, text.encode())

    def dump(self, timeout_s=5):
        """The screen model's elements now; {} when the client does not answer."""
        try:
            os.remove(self.dump_path)
        except FileNotFoundError:
            pass
        self.send("0 dump\n")
        parsed = {}

        def ready():
            nonlocal parsed
            try:
                with open(self.dump_path, encoding="utf-8") as f:
                    parsed = json.load(f)
                return True
            except (FileNotFoundError, json.JSONDecodeError):
                return False

        wait_until(ready, timeout_s, 0.02)
        return parsed.get("elements", {}) if isinstance(parsed, dict) else {}

    def prompts(self, since=0.0):
        return [(t, line[len("prompt: "):]) for t, line in list(self.lines)
                if t >= since and line.startswith("prompt: ")]

    def wait_prompt(self, text, timeout_s, since=0.0, part=False):
        """The time the status line showed `text` (or a line holding it) at or after `since`."""
        def found():
            for t, p in self.prompts(since):
                if p == text or (part and text in p):
                    return t
            return None
        return wait_until(found, timeout_s)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def usage(self):
        """(resident KiB, threads) of the client process now."""
        try:
            with open(f"/proc/{self.process.pid}/status") as f:
                status = f.read()
        except OSError:
            return None
        rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
        threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
        return rss, threads

    def quit(self, timeout_s=20):
        if not self.alive():
            return self.process.returncode if self.process else None
        self.send("0 quit\n")
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            netlab.end_group(self.process)
            return None

    def close(self):
        if self.process is not None:
            netlab.end_group(self.process)
        if self._reader is not None:
            self._reader.join(timeout=5)
        os.close(self.pipe)


def text(elements, path):
    return str(elements.get(path, {}).get("text", ""))


def shown(elements, path):
    return bool(elements.get(path, {}).get("visible", False))


def number(s):
    m = re.match(r"\s*(-?[0-9.]+)", s)
    return float(m.group(1)) if m else None


def send_overlay(elements):
    """(buffer time T, buffer length L, sent fps) from the send overlay: "5(0.4)s", "30 fps"."""
    m = re.match(r"([0-9.]+)\(([0-9.]+)\)s", text(elements, "send_video_fps_bft_q_view/bufferLenText_send"))
    fps = number(text(elements, "send_video_fps_bft_q_view/fpsText_send"))
    if not m:
        return None, None, fps
    return float(m.group(1)), float(m.group(2)), fps


class Viewer:
    """ffprobe on the server's host reading a stream's video packets as they come: arrival
    time, timestamp and size of each. A reader ends with its publisher's stream; another takes
    over a second later, until stop()."""

    def __init__(self, lab, work, url, name="viewer"):
        self.lab, self.url = lab, url
        self.log_path = os.path.join(work, name + ".log")
        self.packets = []  # (monotonic arrival, dts seconds)
        self.sizes = []  # bytes of each packet
        self.readers = 0
        self.process = None
        self._stopped = threading.Event()
        self._thread = None

    def start(self):
        argv = ["ffprobe", "-v", "error", "-rw_timeout", "15000000", "-select_streams", "v:0",
                "-show_entries", "packet=dts_time,size", "-of", "csv=p=0", self.url]

        def read():
            # Bounded: a reader lives at least about a second.
            for _ in range(1000):
                if self._stopped.is_set():
                    return
                with open(self.log_path, "ab") as err:
                    p = subprocess.Popen(["ip", "netns", "exec", self.lab.server_ns, "stdbuf",
                                          "-oL", *argv], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=err,
                                         start_new_session=True)
                self.process = p
                self.lab.processes.append(p)
                self.readers += 1
                for raw in p.stdout:
                    fields = raw.decode(errors="replace").strip().split(",")
                    try:
                        dts, size = float(fields[0]), int(fields[1])
                    except (ValueError, IndexError):
                        continue
                    self.packets.append((time.monotonic(), dts))
                    self.sizes.append(size)
                p.wait()
                self._stopped.wait(1)

        self._thread = threading.Thread(target=read, daemon=True)
        self._thread.start()

    def bytes_per_s(self, last_s=60):
        """Video bytes per second of timestamps over the last `last_s` seconds received."""
        if len(self.packets) < 2:
            return None
        end = self.packets[-1][1]
        chosen = [(d, n) for (_, d), n in zip(self.packets, self.sizes) if end - d <= last_s]
        span = chosen[-1][0] - chosen[0][0]
        return sum(n for _, n in chosen) / span if span > 0 else None

    def stop(self):
        self._stopped.set()
        if self.process is not None:
            netlab.end_group(self.process)
        if self._thread is not None:
            self._thread.join(timeout=10)


def ffmpeg_publisher(lab, work, url, seconds, size, fps, kbps, tag="ffmpeg"):
    """ffmpeg on the client's host publishing the test pattern at a fixed rate."""
    argv = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            f"testsrc2=size={size}:rate={fps}", "-t", str(seconds), "-c:v", "libx264",
            "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "baseline",
            "-b:v", f"{kbps}k", "-maxrate", f"{kbps}k", "-bufsize", f"{kbps}k",
            "-g", str(fps * 2), "-f", "flv", url]
    return lab.spawn(lab.client_ns, argv, os.path.join(work, tag + ".log"))
