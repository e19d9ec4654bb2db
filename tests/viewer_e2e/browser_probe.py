"""A viewer in a headless browser, driven line by line over standard input.

The browser is the first argument: "chromium" (Debian's, through chromium-driver and Selenium,
the default) or "firefox" (Debian's firefox-esr, through marionette.py).

Each command is one line; each answer one JSON line on standard output:
  open URL          load a page (with the probe: before its scripts in Chromium, after in Firefox)
  probe             what the page shows and plays now (see PROBE below)
  get URL           fetch URL from the page's origin: status and the first bytes, as hex
  stream S URL      read URL for at most S seconds: status, bytes read, when it ended (epoch ms)
  screenshot PATH   a PNG of the page
  quit
The probe reads the synthetic camera's block code off every presented frame (drawn onto a
canvas), so each frame tells the clock it was captured at: the latency is the browser's clock
at presentation minus that one (both on this machine's clock).
"""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Installed before the page's own scripts: watches the <video> once it exists.
PROBE = r"""
(() => {
  if (window.__probe) return;
  const probe = window.__probe = {
    firstFrameMs: null, firstStampMs: null, frames: 0, stamps: 0, latencies: [],
    audioPeak: 0, audioError: null, width: 0, height: 0,
  };
  const COLUMNS = 14, ROWS = 4, BLACK = 16, WHITE = 235;
  function crc8(bytes) {
    let crc = 0;
    for (let i = 0; i < 6; ++i) {
      crc ^= bytes[i];
      for (let b = 0; b < 8; ++b) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return crc;
  }
  function readStamp(video, canvas) {
    const w = video.videoWidth, h = video.videoHeight;
    let cell = Math.max(8, Math.floor(w / 40 / 8) * 8);
    while (cell > 1 && (cell * COLUMNS > w || cell * ROWS > h)) --cell;
    const cw = cell * COLUMNS, ch = cell * ROWS;
    canvas.width = cw; canvas.height = ch;
    const ctx = canvas.getContext('2d', {willReadFrequently: true});
    ctx.drawImage(video, 0, 0, cw, ch, 0, 0, cw, ch);
    const px = ctx.getImageData(0, 0, cw, ch).data;
    const probeSize = Math.max(1, Math.floor(cell / 2));
    const bytes = new Array(7).fill(0);
    for (let bit = 0; bit < COLUMNS * ROWS; ++bit) {
      const x0 = (bit % COLUMNS) * cell + Math.floor((cell - probeSize) / 2);
      const y0 = Math.floor(bit / COLUMNS) * cell + Math.floor((cell - probeSize) / 2);
      let sum = 0;
      for (let y = y0; y < y0 + probeSize; ++y) {
        for (let x = x0; x < x0 + probeSize; ++x) {
          const i = (y * cw + x) * 4;
          sum += 16 + (65.738 * px[i] + 129.057 * px[i + 1] + 25.064 * px[i + 2]) / 256;
        }
      }
      if (sum / (probeSize * probeSize) > (BLACK + WHITE) / 2) bytes[Math.floor(bit / 8)] |= 1 << (7 - bit % 8);
    }
    if (crc8(bytes) !== bytes[6]) return null;
    return (bytes[3] << 16) | (bytes[4] << 8) | bytes[5];
  }
  function unwrap(low24, nowMs) {
    const span = 1 << 24;
    let best = Math.floor(nowMs / span) * span + low24;
    for (const c of [best - span, best + span]) if (Math.abs(c - nowMs) < Math.abs(best - nowMs)) best = c;
    return best;
  }
  function watch(video) {
    const canvas = document.createElement('canvas');
    const onFrame = (now, meta) => {
      probe.frames += 1;
      probe.width = video.videoWidth; probe.height = video.videoHeight;
      if (probe.firstFrameMs === null) probe.firstFrameMs = performance.now();
      const shownAt = performance.timeOrigin + (meta.expectedDisplayTime || now);
      const low24 = readStamp(video, canvas);
      if (low24 !== null) {
        probe.stamps += 1;
        if (probe.firstStampMs === null) probe.firstStampMs = performance.now();
        probe.latencies.push(shownAt - unwrap(low24, shownAt));
        if (probe.latencies.length > 2000) probe.latencies.shift();
      }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
    const listen = () => {
      if (probe.analyser) return;
      try {
        const audio = new AudioContext();
        const source = audio.createMediaElementSource(video);
        const analyser = audio.createAnalyser();
        analyser.fftSize = 2048;
        source.connect(analyser);
        analyser.connect(audio.destination);
        probe.analyser = analyser;
        probe.audioContext = audio;
        const samples = new Float32Array(analyser.fftSize);
        setInterval(() => {
          analyser.getFloatTimeDomainData(samples);
          let peak = 0;
          for (const s of samples) peak = Math.max(peak, Math.abs(s));
          probe.audioPeak = Math.max(probe.audioPeak, peak);
        }, 50);
      } catch (e) { probe.audioError = String(e); }
    };
    video.addEventListener('playing', listen);
    if (!video.paused && video.readyState > 2) listen();
  }
  // Installed before the page's scripts (Chromium) or right after the page has loaded (Firefox).
  const start = () => {
    const video = document.querySelector('video');
    if (video) watch(video);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
"""

SNAPSHOT = r"""
const p = window.__probe || {};
const v = document.querySelector('video');
const s = document.getElementById('status');
return {
  title: document.title, status: s ? s.textContent : null, state: s ? s.dataset.state : null,
  html: document.documentElement.outerHTML,
  currentTime: v ? v.currentTime : null, paused: v ? v.paused : null,
  player: !v || !v.src ? null : window.Hls ? 'hls.js' : v.src.startsWith('blob:') ? 'mpegts.js' : 'native',
  width: v ? v.videoWidth : 0, height: v ? v.videoHeight : 0,
  decodedAudioBytes: v && v.webkitAudioDecodedByteCount !== undefined ? v.webkitAudioDecodedByteCount : null,
  firstFrameMs: p.firstFrameMs === undefined ? null : p.firstFrameMs,
  firstStampMs: p.firstStampMs === undefined ? null : p.firstStampMs,
  frames: p.frames || 0, stamps: p.stamps || 0, latencies: (p.latencies || []).slice(-300),
  audioPeak: p.audioPeak || 0, audioError: p.audioError || null,
  audioState: p.audioContext ? p.audioContext.state : null,
  hasAudio: v && v.mozHasAudio !== undefined ? v.mozHasAudio : null,
};
"""

FETCH = r"""
const done = arguments[arguments.length - 1];
fetch(arguments[0], {cache: 'no-store'}).then(async r => {
  const reader = r.body.getReader();
  let bytes = new Uint8Array(0);
  const until = Date.now() + 2000;
  while (bytes.length < 16 && Date.now() < until) {
    const part = await Promise.race([reader.read(), new Promise(ok => setTimeout(() => ok({timeout: true}), 500))]);
    if (part.timeout || part.done) break;
    const joined = new Uint8Array(bytes.length + part.value.length);
    joined.set(bytes); joined.set(part.value, bytes.length); bytes = joined;
  }
  reader.cancel().catch(() => {});
  done({status: r.status, head: Array.from(bytes.slice(0, 16)).map(b => b.toString(16).padStart(2, '0')).join('')});
}, e => done({status: 0, error: String(e)}));
"""

STREAM = r"""
const done = arguments[arguments.length - 1];
const until = Date.now() + arguments[0] * 1000;
fetch(arguments[1], {cache: 'no-store'}).then(async r => {
  const reader = r.body.getReader();
  let bytes = 0, endedAt = null;
  while (Date.now() < until) {
    const part = await Promise.race([reader.read(), new Promise(ok => setTimeout(() => ok({timeout: true}), 250))]);
    if (part.timeout) continue;
    if (part.done) { endedAt = Date.now(); break; }
    bytes += part.value.length;
  }
  reader.cancel().catch(() => {});
  done({status: r.status, bytes: bytes, endedAtMs: endedAt});
}, e => done({status: 0, error: String(e), endedAtMs: Date.now()}));
"""


def chromium():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--autoplay-policy=no-user-gesture-required",
                 "--window-size=900,800", "--disable-gpu", "--mute-audio",
                 "--no-first-run", "--disable-background-networking"):
        options.add_argument(flag)
    driver = webdriver.Chrome(options=options, service=Service("/usr/bin/chromedriver"))
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    return driver


class FirefoxViewer:
    """Firefox with the probe and a sound server of its own (null_sound.py). Marionette has no
    script that runs before the page's, so the probe is installed once the page has loaded
    (before it plays, for a page opened before air)."""

    def __init__(self):
        from marionette import Firefox
        from null_sound import NullSound

        self._sound = NullSound()
        try:
            self._firefox = Firefox(env={"PULSE_SERVER": self._sound.server})
        except BaseException:
            self._sound.stop()
            raise

    def get(self, url):
        self._firefox.get(url)
        self._firefox.execute_script(PROBE)

    def quit(self):
        try:
            self._firefox.quit()
        finally:
            self._sound.stop()

    def __getattr__(self, name):
        return getattr(self._firefox, name)


def main():
    # Ended from outside, the browser still goes (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    driver = FirefoxViewer() if sys.argv[1:2] == ["firefox"] else chromium()
    driver.set_script_timeout(40)
    driver.set_page_load_timeout(20)
    answer({"ready": True})
    try:
        for line in sys.stdin:
            command, _, argument = line.strip().partition(" ")
            started = time.monotonic()
            try:
                if command == "open":
                    driver.get(argument)
                    answer({"ok": True, "took_ms": (time.monotonic() - started) * 1000})
                elif command == "probe":
                    answer(driver.execute_script(SNAPSHOT))
                elif command == "get":
                    answer(driver.execute_async_script(FETCH, argument))
                elif command == "stream":
                    seconds, _, url = argument.partition(" ")
                    answer(driver.execute_async_script(STREAM, float(seconds), url))
                elif command == "screenshot":
                    driver.save_screenshot(argument)
                    answer({"ok": True})
                elif command == "quit":
                    break
                else:
                    answer({"error": "unknown command " + command})
            except Exception as e:  # the test reads the failure from the answer
                answer({"error": str(e)})
    finally:
        driver.quit()


def answer(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
