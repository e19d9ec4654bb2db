"""The real client in real windows on a virtual X display, as a person meets it.

Xvfb is started here; the clients open their windows on it and are driven only by pointer and
key events sent to the display (xdotool). What is checked is what a person sees: pixels grabbed
from the display and the status lines the client prints. The client's --dump only tells where an
element is, so that the pointer can be put on it.
"""

import ctypes
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CANVAS = (1280, 720)  # the layout's design size: a window of that size draws at scale 1


def _end_with_us():
    """In a child before it runs: it gets SIGTERM when this script ends, even when killed."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _stop(process):
    """SIGTERM, and SIGKILL for a child that is still there after 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()


class Failure(AssertionError):
    pass


_saving = False


def check(condition, what, *details):
    global _saving
    if not condition and not _saving:
        _saving = True
        # What the windows showed when it went wrong stays beside the logs.
        for client in Client.started:
            if client.process and client.process.poll() is None and client.window:
                try:
                    client.save(os.path.join(client.work, client.name + "-at-failure.png"))
                except Exception:
                    pass
        _saving = False
    if not condition:
        raise Failure(what + ("\n" + "\n".join(str(d) for d in details) if details else ""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, step=0.2):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Image:
    """An RGB grab of a region of the display."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        # P6 <w> <h> <max>\n<bytes>
        fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not fields:
            raise Failure("the grab is no PPM picture")
        width, height = int(fields.group(1)), int(fields.group(2))
        return Image(width, height, data[fields.end():fields.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def rows(self):
        for y in range(self.height):
            yield [self.pixel(x, y) for x in range(self.width)]

    def colours(self, step=2):
        """How many different colours the region shows (a picture shows many, a panel few)."""
        seen = set()
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                seen.add(self.pixel(x, y))
        return len(seen)

    def difference(self, other):
        """The share of pixels that differ clearly between two grabs of one region."""
        if (self.width, self.height) != (other.width, other.height):
            return 1.0
        changed = 0
        for i in range(0, len(self.rgb), 3):
            a, b = self.rgb[i:i + 3], other.rgb[i:i + 3]
            if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > 40:
                changed += 1
        return changed / max(1, self.width * self.height)

    def share_of(self, colour, tolerance=40):
        """The share of pixels close to a colour."""
        near = 0
        for i in range(0, len(self.rgb), 3):
            if all(abs(self.rgb[i + k] - colour[k]) <= tolerance for k in range(3)):
                near += 1
        return near / max(1, self.width * self.height)

    def lit_rows(self):
        """Rows, counted from the foot, whose middle pixel is bright or saturated: a meter's fill."""
        lit = 0
        x = self.width // 2
        for y in range(self.height - 1, -1, -1):
            r, g, b = self.pixel(x, y)
            if max(r, g, b) > 110 and max(r, g, b) - min(r, g, b) > 60:
                lit = self.height - y
        return lit


class Display:
    def __init__(self, work, width, height):
        self.work = work
        self.log = open(os.path.join(work, "xvfb.log"), "w")
        # A display number of its own, away from the low ones that desktops and other tools
        # take; another one when that is taken or the server does not come up.
        for _ in range(8):
            number = random.randrange(200, 900)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (width, height),
                 "-nolisten", "tcp", "-noreset"],
                stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=_end_with_us)
            self.name = ":%d" % number
            self.env = dict(os.environ, DISPLAY=self.name)
            if wait_until(self._answers, 15, 0.1) and self.process.poll() is None:
                return
            self.process.kill()
            self.process.wait()
        raise Failure("Xvfb did not start: " + open(self.log.name).read())

    def _answers(self):
        if self.process.poll() is not None:
            return True  # ended: the caller tries another number
        result = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result.returncode == 0

    def run(self, *args, capture=False):
        result = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        check(result.returncode == 0, "%s failed" % " ".join(args), result.stderr.decode())
        return result.stdout if capture else None

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args], capture=True).decode()

    def grab(self, x, y, width, height):
        data = self.run("import", "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-depth", "8", "ppm:-", capture=True)
        return Image.from_ppm(data)

    def save(self, x, y, width, height, path):
        self.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                 "+repage", path)

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", int(x), int(y))
        time.sleep(0.15)  # the window sees the pointer arrive before the press
        self.xdotool("click", button)

    def move_to(self, x, y):
        self.xdotool("mousemove", "--sync", int(x), int(y))

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "60", *keys)

    def close(self):
        _stop(self.process)
        self.log.close()


class Devserver:
    def __init__(self, program, work, config):
        self.work = work
        self.web_port = free_port()
        self.rtmp_ports = config.pop("rtmp_ports", None) or [free_port(), free_port()]
        config["listen"] = {"bind": "127.0.0.1", "web_port": self.web_port,
                            "rtmp_ports": self.rtmp_ports}
        self.config_path = os.path.join(work, "devserver.json")
        with open(self.config_path, "w") as f:
            json.dump(config, f, ensure_ascii=False)
        self.log_path = os.path.join(work, "devserver.log")
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen([program, "--config", self.config_path],
                                        stdout=self.log_file, stderr=subprocess.STDOUT,
                                        preexec_fn=_end_with_us)
        listening = self.rtmp_ports + [self.web_port]

        def up():
            for port in listening:
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", port)) != 0:
                        return False
            return True

        check(wait_until(up, 15), "the devserver did not start", self.log())

    @property
    def address(self):
        return "127.0.0.1:%d" % self.web_port

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        _stop(self.process)
        self.log_file.close()


class Keyring:
    """A session bus of its own with a gnome-keyring in it, unlocked at start, as a desktop has."""

    PASSWORD = "window-keyring-password"

    def __init__(self, work):
        self.home = os.path.join(work, "keyring-home")
        self.runtime = os.path.join(work, "keyring-run")
        for d in (self.home, self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    preexec_fn=_end_with_us)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.bus.stdout.readline().decode().strip(),
                    "XDG_RUNTIME_DIR": self.runtime}
        daemon = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                input=self.PASSWORD.encode(), env=self._env(),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        check(daemon.returncode == 0, "the keyring did not start")

    def _env(self):
        return dict(os.environ, HOME=self.home, **self.env)

    def store(self, attributes, secret):
        args = ["secret-tool", "store", "--label=test"]
        for k, v in attributes.items():
            args += [k, v]
        subprocess.run(args, input=secret.encode(), env=self._env(), check=True, timeout=20)

    def lookup(self, attributes):
        args = ["secret-tool", "lookup"]
        for k, v in attributes.items():
            args += [k, v]
        result = subprocess.run(args, env=self._env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=20)
        return result.stdout.decode()

    def lock(self):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:/org/freedesktop/secrets/collection/login"],
                       env=self._env(), check=True, timeout=20, stdout=subprocess.DEVNULL)

    def close(self):
        _stop(self.bus)


class Client:
    """One vexa-encoder in its own home with its window on the display at (left, top)."""

    started = []  # every client of the run, for the pictures kept when it fails

    def __init__(self, program, display, work, name, left=0, top=0):
        self.display, self.name, self.left, self.top = display, name, left, top
        self.work = work
        self.home = os.path.join(work, name + "-home")
        self.runtime = os.path.join(work, name + "-run")
        for d in (self.home, os.path.join(self.home, ".config"), self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.program = program
        self.log_path = os.path.join(work, name + "-log.txt")
        self.dump_path = os.path.join(work, name + "-dump.json")
        self.fifo = os.path.join(work, name + "-commands")
        self.process = None
        self.window = None
        self.laid_out = {}

    @property
    def record_path(self):
        return os.path.join(self.home, ".config", "vexa-encoder", "conectiontoken_param_setup7.json")

    def write_record(self, record):
        os.makedirs(os.path.dirname(self.record_path), exist_ok=True)
        with open(self.record_path, "w") as f:
            json.dump(record, f)

    def write_install(self, settings):
        path = os.path.join(os.path.dirname(self.record_path), "install.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(settings, f)

    def record(self):
        try:
            with open(self.record_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def start(self, args=(), stdin_text=None, env_extra=None):
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo, 0o600)
            # Read and write: the pipe never ends while the client has it.
            self.pipe = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        env = dict(self.display.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.update(env_extra or {})
        self.log_file = open(self.log_path, "a")
        self.process = subprocess.Popen(
            [self.program, "--window", "--synthetic-devices", "--commands", self.fifo,
             "--dump", self.dump_path] + list(args),
            stdin=subprocess.PIPE, stdout=self.log_file, stderr=subprocess.STDOUT, env=env,
            preexec_fn=_end_with_us)
        if stdin_text is not None:
            self.process.stdin.write(stdin_text.encode())
        self.process.stdin.close()
        Client.started.append(self)
        self.window = wait_until(self._find_window, 30, 0.3)
        check(self.window, "%s: no window appeared" % self.name, self.log())
        self.display.xdotool("windowsize", "--sync", self.window, *CANVAS)
        self.display.xdotool("windowmove", "--sync", self.window, self.left, self.top)
        check(wait_until(lambda: self.geometry() == (self.left, self.top) + CANVAS, 10),
              "%s: the window is not where it was put" % self.name, self.geometry())
        elements = self.dump()
        self.laid_out = {path: e["geometry"] for path, e in elements.items()}

    def windows(self):
        """The client's visible windows large enough to be its main one."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.process.pid)], env=self.display.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return [w for w in result.stdout.decode().split()
                if (self._geometry_of(w) or (0, 0, 0))[2] >= 320]

    def _find_window(self):
        found = self.windows()
        check(self.process.poll() is None, "%s ended at start" % self.name, self.log())
        return found[0] if found else None

    def title(self):
        return self.display.xdotool("getwindowname", self.window).strip()

    def _geometry_of(self, window):
        result = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                env=self.display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        values = dict(line.split("=", 1) for line in result.stdout.decode().split() if "=" in line)
        try:
            return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
        except KeyError:
            return None

    def geometry(self):
        return self._geometry_of(self.window)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def library_log(self):
        path = os.path.join(self.home, ".local", "state", "vexa-encoder", "library.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def foreign_lines(self):
        """Lines on the client's terminal that are not its own (a library's say)."""
        own = ("prompt: ", "error: ", "vexa-encoder: ", "drawn: ")
        return [line for line in self.log().splitlines() if line and not line.startswith(own)]

    def interrupt(self):
        """Ctrl+C in its terminal; its exit code."""
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(5)
        self.log_file.close()
        return self.process.returncode

    def mark(self):
        return len(self.log().encode())

    def prompts(self, since=0):
        text = self.log().encode()[since:].decode("utf-8", errors="replace")
        return [line[len("prompt: "):] for line in text.splitlines() if line.startswith("prompt: ")]

    def wait_for_prompt(self, text, timeout, since=0, whole=True):
        found = wait_until(lambda: any((p == text) if whole else (text in p)
                                       for p in self.prompts(since)), timeout)
        check(found, "%s: the status line never showed %r" % (self.name, text),
              "it showed:", *self.prompts(since))

    def dump(self):
        """The screen model now: only to find where an element is and whether it shows."""
        try:
            os.remove(self.dump_path)
        except FileNotFoundError:
            pass
        os.write(self.pipe, b"0 dump\n")

        def read():
            try:
                with open(self.dump_path, encoding="utf-8") as f:
                    return json.load(f)["elements"]
            except (OSError, ValueError, KeyError):
                return None

        elements = wait_until(read, 10, 0.05)
        check(elements, "%s: no dump" % self.name, self.log())
        return elements

    def wait_for(self, predicate, timeout, what):
        last = {}

        def test():
            nonlocal last
            last = self.dump()
            return predicate(last)

        check(wait_until(test, timeout, 0.3), "%s: %s" % (self.name, what),
              "status lines:", *self.prompts())
        return last

    def rect(self, path, elements=None):
        """Where the element is on the display: x, y, width, height in pixels."""
        elements = elements or self.dump()
        check(path in elements, "%s: no element %s" % (self.name, path))
        parts = path.split("/")
        x, y, sx, sy = float(self.left), float(self.top), 1.0, 1.0
        for i in range(len(parts)):
            here = "/".join(parts[:i + 1])
            g = elements[here]["geometry"]
            x, y = x + g[0] * sx, y + g[1] * sy
            if i < len(parts) - 1:
                # A clip resized since the layout draws its children to its new size; a
                # pointer layer's units are those of its frame.
                frame = elements.get(here + "/remote_pointer_mat_backline")
                base = frame["geometry"] if frame else self.laid_out.get(here, g)
                sx *= g[2] / base[2] if base[2] else 1
                sy *= g[3] / base[3] if base[3] else 1
        return int(round(x)), int(round(y)), int(round(g[2] * sx)), int(round(g[3] * sy))

    def click(self, path, elements=None):
        elements = elements or self.dump()
        check(visible_chain(elements, path), "%s: %s does not show, so it cannot be pressed"
              % (self.name, path), "status lines:", *self.prompts())
        x, y, w, h = self.rect(path, elements)
        self.display.click_at(x + w / 2, y + h / 2)

    def hover(self, path, elements=None):
        # A hand on a mouse comes to rest with a few small moves, not one jump.
        x, y, w, h = self.rect(path, elements)
        for dx in (-6, -3, 0):
            self.display.move_to(x + w / 2 + dx, y + h / 2)
            time.sleep(0.05)

    def type_into(self, path, text):
        # The keyboard goes to the window clicked last, as a window manager would have it (the
        # virtual display has none).
        self.display.xdotool("windowfocus", "--sync", self.window)
        self.click(path)
        time.sleep(0.2)
        self.display.key("ctrl+a", "BackSpace")
        self.display.type(text)

    def grab(self, path, elements=None):
        return self.display.grab(*self.rect(path, elements))

    def grab_rect(self, x, y, width, height):
        """A region of the window, in window pixels."""
        return self.display.grab(self.left + x, self.top + y, width, height)

    def grab_window(self):
        return self.display.grab(self.left, self.top, *CANVAS)

    def save(self, path):
        self.display.save(self.left, self.top, CANVAS[0], CANVAS[1], path)

    def quit(self):
        if not self.process:
            return None
        if self.process.poll() is None:
            os.write(self.pipe, b"0 quit\n")
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.send_signal(signal.SIGKILL)
                self.process.wait(5)
        self.log_file.close()
        return self.process.returncode


def visible_chain(elements, path):
    parts = path.split("/")
    for i in range(len(parts)):
        here = "/".join(parts[:i + 1])
        if here not in elements or not elements[here]["visible"]:
            return False
    return True


def text_of(elements, path):
    return elements.get(path, {}).get("text", "")


def state_of(elements, path):
    return elements.get(path, {}).get("state", "")


class WorkDir:
    def __init__(self, tag):
        self.path = tempfile.mkdtemp(prefix="vexa-window-%s-" % tag)

    def finish(self, failed):
        if failed:
            print("logs kept in " + self.path)
        else:
            shutil.rmtree(self.path, ignore_errors=True)
