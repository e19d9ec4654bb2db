"""Debian's firefox-esr, headless, driven through its own remote protocol (Marionette).

Debian has no geckodriver, so this speaks Marionette directly: a TCP connection on loopback,
each message its length in decimal, a colon, then JSON. A command is [0, id, name, params]
and its answer [1, id, error, result]. Firefox runs in a fresh profile that is removed at the
end, and is killed if it does not quit by itself.
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

# What a test browser needs: Marionette on a port of its own choosing (it writes the port into
# the profile), no first-run pages, updates, telemetry or background traffic, and media that
# plays by itself with sound.
PREFS = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "startup.homepage_welcome_url": "about:blank",
    "startup.homepage_welcome_url.additional": "",
    "trailhead.firstrun.didSeeAboutWelcome": True,
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.server": "",
    "browser.ping-centre.telemetry": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "browser.newtabpage.enabled": False,
    "browser.newtabpage.activity-stream.feeds.system.topstories": False,
    "browser.newtabpage.activity-stream.feeds.section.topstories": False,
    "browser.topsites.contile.enabled": False,
    "browser.search.update": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "media.autoplay.default": 0,
    "media.autoplay.blocking_policy": 0,
    "media.autoplay.block-webaudio": False,
    "media.block-autoplay-until-in-foreground": False,
    "dom.disable_beforeunload": True,
    "app.shield.optoutstudies.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "dom.push.connection.enabled": False,
    "media.gmp-manager.updateEnabled": False,
    "extensions.systemAddon.update.enabled": False,
    "browser.region.network.url": "",
    "geo.provider.network.url": "",
}


class MarionetteError(Exception):
    pass


class Firefox:
    """The subset of a Selenium driver the probe uses, over Marionette."""

    def __init__(self, binary="/usr/bin/firefox-esr", width=900, height=800, start_timeout_s=60,
                 log=subprocess.DEVNULL, env=None):
        self._profile = tempfile.mkdtemp(prefix="vexa-firefox-")
        self._process = None
        self._socket = None
        self._buffer = b""
        self._next_id = 0
        self._timeout_s = 30
        try:
            with open(os.path.join(self._profile, "user.js"), "w") as f:
                for name, value in PREFS.items():
                    f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
            env = dict(os.environ, **(env or {}), MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
            self._process = subprocess.Popen(
                [binary, "--headless", "--marionette", "--no-remote", "--profile", self._profile],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                env=env, start_new_session=True)
            self._connect(start_timeout_s)
            self._command("WebDriver:NewSession", {"pageLoadStrategy": "normal"})
            self._command("WebDriver:SetWindowRect", {"width": width, "height": height})
        except BaseException:
            self.quit()
            raise

    def _connect(self, timeout_s):
        port_file = os.path.join(self._profile, "MarionetteActivePort")
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                raise MarionetteError("firefox exited with %d" % self._process.returncode)
            try:
                with open(port_file) as f:
                    port = int(f.read().strip())
                self._socket = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except (OSError, ValueError):
                time.sleep(0.1)
        if self._socket is None:
            raise MarionetteError("no Marionette port within %d s" % timeout_s)
        hello = self._receive(deadline)
        if not isinstance(hello, dict) or hello.get("marionetteProtocol") != 3:
            raise MarionetteError("not Marionette: %r" % (hello,))

    def _receive(self, deadline):
        while True:
            head, colon, rest = self._buffer.partition(b":")
            if colon:
                if not head.isdigit() or len(head) > 10:
                    raise MarionetteError("bad frame %r" % head[:20])
                length = int(head)
                if len(rest) >= length:
                    self._buffer = rest[length:]
                    return json.loads(rest[:length].decode("utf-8"))
            left = deadline - time.monotonic()
            if left <= 0:
                raise MarionetteError("no answer in time")
            self._socket.settimeout(left)
            chunk = self._socket.recv(1 << 20)
            if not chunk:
                raise MarionetteError("firefox closed the connection")
            self._buffer += chunk

    def _command(self, name, params=None, timeout_s=None):
        self._next_id += 1
        message_id = self._next_id
        body = json.dumps([0, message_id, name, params or {}]).encode("utf-8")
        self._socket.sendall(str(len(body)).encode() + b":" + body)
        deadline = time.monotonic() + (timeout_s or self._timeout_s)
        while True:
            reply = self._receive(deadline)
            # Answers to earlier commands that timed out on our side are skipped.
            if isinstance(reply, list) and len(reply) == 4 and reply[0] == 1 and reply[1] == message_id:
                break
        if reply[2]:
            raise MarionetteError("%s: %s" % (reply[2].get("error"), reply[2].get("message")))
        result = reply[3]
        return result.get("value") if isinstance(result, dict) and "value" in result else result

    def set_script_timeout(self, seconds):
        self._command("WebDriver:SetTimeouts", {"script": int(seconds * 1000)})
        self._timeout_s = max(self._timeout_s, seconds + 10)

    def set_page_load_timeout(self, seconds):
        self._command("WebDriver:SetTimeouts", {"pageLoad": int(seconds * 1000)})
        self._timeout_s = max(self._timeout_s, seconds + 10)

    def get(self, url):
        self._command("WebDriver:Navigate", {"url": url})

    def execute_script(self, script, *args):
        return self._command("WebDriver:ExecuteScript", {"script": script, "args": list(args)})

    def execute_async_script(self, script, *args):
        return self._command("WebDriver:ExecuteAsyncScript", {"script": script, "args": list(args)})

    def save_screenshot(self, path):
        png = self._command("WebDriver:TakeScreenshot", {"full": False})
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))
        return True

    def quit(self):
        try:
            if self._socket is not None:
                self._command("Marionette:Quit", {"flags": ["eForceQuit"]}, timeout_s=5)
        except (OSError, MarionetteError):
            pass
        finally:
            if self._socket is not None:
                self._socket.close()
                self._socket = None
            if self._process is not None:
                try:
                    self._process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    # The whole group: Firefox's content processes too.
                    os.killpg(self._process.pid, 9)
                    self._process.wait(timeout=10)
                try:
                    os.killpg(self._process.pid, 9)  # content processes left behind, if any
                except ProcessLookupError:
                    pass
                self._process = None
            shutil.rmtree(self._profile, ignore_errors=True)
