"""A private PulseAudio with one null sink, for a browser on a machine with no sound device.

Firefox runs WebAudio on its sound output's clock: with no sound server an AudioContext never
leaves "suspended" and no analyser sees a sample. This one lives in a temporary folder of its
own (socket, cookie, runtime files), answers only on that socket, and is ended by stop().
"""

import os
import shutil
import subprocess
import tempfile
import time


class NullSound:
    def __init__(self, timeout_s=10):
        self._dir = tempfile.mkdtemp(prefix="vexa-sound-")
        socket_path = os.path.join(self._dir, "pulse.sock")
        env = dict(os.environ, XDG_RUNTIME_DIR=self._dir, HOME=self._dir)
        env.pop("PULSE_SERVER", None)
        self._process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n",
             "--load=module-null-sink sink_name=vexa_null",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % socket_path],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, start_new_session=True)
        deadline = time.monotonic() + timeout_s
        while not os.path.exists(socket_path):
            if self._process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.05)
        self.server = "unix:" + socket_path

    def stop(self):
        if self._process is not None:
            self._process.terminate()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait(timeout=5)
            self._process = None
        shutil.rmtree(self._dir, ignore_errors=True)
