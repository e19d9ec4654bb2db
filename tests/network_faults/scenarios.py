"""The scenarios on the impaired line. Each returns a dict of what it measured and a list of
failures (empty when every expectation held); the caller writes them out."""

import json
import os
import statistics
import time

import hosts
import netlab

ON_AIR = "本放送を開始しました.LOCKボタンで画面が固定されます."
RECONNECTING = "ログアウトまたはシステムから切断しました.再接続中です."
# 100 ms round trip with 20 ms of jitter, 1 Mbit/s, 1 % loss each way.
BAD_LINE = {"delay_ms": 50, "jitter_ms": 10, "bytes_per_s": 125000}
BAD_LOSS = 1
# The documented road back after a loss: 3000 ms to sign in again, 3000 ms to connect, the
# speed test (at most 5000 ms for the first upload and four more) and 2000 ms to publish.
RECONNECT_BOUND_S = 3 + 3 + 15 + 2 + 10
# How long the devserver may hold a connection whose peer has gone silent.
DEAD_CONNECTION_BOUND_S = 60


class Run:
    def __init__(self, lab, programs, work):
        self.lab, self.programs, self.work = lab, programs, work
        self.failures = []
        self.server = hosts.Devserver(lab, programs["devserver"], work)
        self.server.start()
        self.t0 = time.monotonic()

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok

    def client(self, user="field", ns=None, record=None):
        return hosts.Client(self.lab, ns or self.lab.client_ns, self.programs["client"], self.work,
                            user, self.server, record=record)

    def recording_args(self, client):
        """--local-record into a folder of the client's own, where the client has it."""
        if not hosts.client_has_option(self.programs["client"], "--local-record"):
            return []
        client.recording = os.path.join(self.work, client.user + "-recording")
        os.makedirs(client.recording, exist_ok=True)
        return ["--local-record", client.recording]

    def on_air(self, client, timeout_s=90, since=0.0):
        return client.wait_prompt(ON_AIR, timeout_s, since)

    def rel(self, t):
        return None if t is None else round(t - self.t0, 2)


def check_recording(run, client, result, least_parts):
    """The local recording's parts (its index) against what ffprobe reads from each file: every
    frame the index counts is in the file, timestamps rising without a gap over 1.5 s (the
    send control's slowest rate is 1 fps) within each part."""
    folder = getattr(client, "recording", None)
    if folder is None:
        result["recording"] = "the client has no local recording"
        return
    indexes = [f for f in os.listdir(folder) if f.endswith(".json")]
    if not run.expect(len(indexes) == 1, f"recording indexes: {indexes}"):
        return
    with open(os.path.join(folder, indexes[0]), encoding="utf-8") as f:
        index = json.load(f)
    parts = []
    for part in index.get("parts", []):
        dts = hosts.file_video_dts(os.path.join(folder, part["file"]))
        gaps = [b - a for a, b in zip(dts, dts[1:])]
        parts.append({"file": part["file"], "indexed_frames": part["video_frames"],
                      "frames_in_file": len(dts), "gap_before_ms": part.get("gap_before_ms"),
                      "largest_step_s": round(max(gaps, default=0), 3),
                      "backwards": sum(1 for g in gaps if g < 0)})
        run.expect(len(dts) == part["video_frames"],
                   f"{part['file']}: {len(dts)} frames in the file, {part['video_frames']} encoded")
        run.expect(all(0 <= g <= 1.5 for g in gaps),
                   f"{part['file']}: timestamps not continuous (largest step {max(gaps, default=0)} s)")
    result["recording"] = {"stopped": index.get("stopped"), "parts": parts}
    run.expect(len(parts) >= least_parts, f"{len(parts)} recording parts, {least_parts} expected")
    run.expect(not index.get("stopped"), f"the recording stopped: {index.get('stopped')}")


def sample(run, client, samples, seconds, until=None, more=None):
    """Once a second for `seconds`: the send overlay and the working quality (and what `more`
    adds to each reading)."""
    start = time.monotonic()
    for k in range(int(seconds)):
        e = client.dump()
        T, L, fps = hosts.send_overlay(e)
        q = hosts.number(hosts.text(e, "send_video_fps_bft_q_view/q_seting_TEXT"))
        samples.append({"t": run.rel(time.monotonic()), "T": T, "L": L, "fps": fps, "q": q})
        if more is not None:
            samples[-1].update(more())
        if until is not None and until(samples[-1]):
            return True
        time.sleep(max(0.0, start + k + 1 - time.monotonic()))
    return False


def frame_rates(run, packets, start, end):
    """Frames delivered to the viewer in each whole second from start to end (run times)."""
    first, last = int(start), int(end)
    counts = {}
    for arrival, _ in packets:
        s = int(run.rel(arrival))
        if first <= s < last:
            counts[s] = counts.get(s, 0) + 1
    return [(s, counts.get(s, 0)) for s in range(first, last)]


def lag_growth(packets, skip_s=5.0):
    """How far the stream fell behind real time over the run: the growth of arrival time minus
    timestamp from its first seconds to its last, in seconds; and the largest value."""
    if len(packets) < 10:
        return None, None
    # The reader's probing hands over its first seconds at once: they set the base only.
    first_arrival = packets[0][0]
    lags = [(a, a - dts) for a, dts in packets]
    head = [l for a, l in lags if a - first_arrival < skip_s] or [lags[0][1]]
    tail = [l for a, l in lags if lags[-1][0] - a < skip_s]
    later = [l for a, l in lags if a - first_arrival >= skip_s] or head
    base = min(head)
    return round(statistics.mean(tail) - base, 3), round(max(later) - base, 3)


def steady(rates):
    values = [n for _, n in rates]
    if not values:
        return {}
    return {"mean_fps": round(statistics.mean(values), 2), "min_fps": min(values),
            "max_fps": max(values), "stdev_fps": round(statistics.pstdev(values), 2)}


def impaired(lab, programs, work, watch_s=90):
    """On air through the bad line: the send buffer settles under its buffer time, viewers get a
    steady frame rate; then ffmpeg publishes the same size and rate through the same line."""
    lab.set_line(**BAD_LINE)
    lab.set_loss(BAD_LOSS)
    run = Run(lab, programs, work)
    c = run.client()
    c.start(["--broadcast"])
    viewer = hosts.Viewer(lab, work, run.server.stream_url(hosts.ACCOUNTS["field"][1]))
    samples = []
    result = {"line": dict(lab.line, loss_percent=BAD_LOSS), "samples": samples}
    try:
        on = run.on_air(c)
        if not run.expect(on is not None, "the client did not go on air through the bad line"):
            return result, run.failures
        result["on_air_s"] = run.rel(on)
        viewer.start()
        sample(run, c, samples, watch_s)
        over = [s["t"] for s in samples if s["L"] is not None and s["T"] is not None and s["L"] > s["T"]]
        settled = (over[-1] - result["on_air_s"]) if over else 0.0
        result["settled_after_s"] = round(settled, 1)
        result["max_L_s"] = max((s["L"] for s in samples if s["L"] is not None), default=None)
        run.expect(settled <= 60, f"the send buffer stayed over its buffer time until {settled} s")
        run.expect(samples and samples[-1]["L"] is not None and samples[-1]["L"] <= samples[-1]["T"],
                   "the send buffer was over its buffer time at the end")
        last = samples[-1]["t"] if samples else 0
        rates = frame_rates(run, viewer.packets, last - 60, last)
        result["viewer"] = steady(rates)
        result["viewer_last_60s"] = rates
        result["viewer_rates"] = frame_rates(run, viewer.packets, result["on_air_s"], last)
        result["lag_growth_s"], result["lag_max_s"] = lag_growth(viewer.packets)
        result["prompts"] = [(run.rel(t), p) for t, p in c.prompts(on)]
        # Steady: every frame arrives, and a loss on the line delays frames by less than half
        # a second's worth (TCP's recovery takes a round trip or a few).
        stamps = [d for a, d in viewer.packets if run.rel(a) >= last - 60]
        result["viewer_missing_frames"] = sum(
            round((b - a) * 30) - 1 for a, b in zip(stamps, stamps[1:]) if b - a > 0.1)
        run.expect(result["viewer"].get("mean_fps", 0) >= 28 and
                   result["viewer"].get("min_fps", 0) >= 15,
                   f"the viewer's frame rate was not steady: {result['viewer']}")
        run.expect(result["viewer_missing_frames"] == 0,
                   f"{result['viewer_missing_frames']} frames missing at the viewer")
        sizes = viewer.bytes_per_s()
        result["client_video_kbps"] = round(sizes * 8 / 1000) if sizes else None
    finally:
        viewer.stop()
        c.quit()
        c.close()

    # ffmpeg at a fixed rate under the same stream name once the client has gone: the same
    # size and frame rate at the bit rate the client sent, then above what the line carries.
    kbps = result.get("client_video_kbps") or 200
    result["ffmpeg"] = ffmpeg_round(run, lab, work, kbps, 60)
    result["ffmpeg_over_line"] = ffmpeg_round(run, lab, work, 1500, 60)
    return result, run.failures


def ffmpeg_round(run, lab, work, kbps, seconds):
    url = run.server.stream_url(hosts.ACCOUNTS["field"][1])
    ff = {"kbps": kbps, "fps": 30, "size": "640x360", "seconds": seconds}
    tag = f"ffmpeg-{kbps}k"
    viewer = hosts.Viewer(lab, work, url, tag + "-viewer")
    since = time.monotonic()
    p = hosts.ffmpeg_publisher(lab, work, url, seconds, ff["size"], ff["fps"], kbps, tag)
    try:
        if not run.expect(hosts.wait_until(lambda: run.server.events("publish", since), 20),
                          f"ffmpeg at {kbps} kbit/s did not publish through the line"):
            return ff
        viewer.start()
        start = time.monotonic()
        hosts.wait_until(lambda: p.poll() is not None, seconds + 30, 1)
        # The viewer may still be draining what the line holds: until nothing came for 3 s.
        hosts.wait_until(lambda: viewer.packets and time.monotonic() - viewer.packets[-1][0] > 3,
                         60, 0.5)
        first = viewer.packets[0][0] if viewer.packets else start
        rates = frame_rates(run, viewer.packets, run.rel(first) + 5, run.rel(start) + seconds - 5)
        ff["viewer"] = steady(rates)
        ff["rates"] = rates
        ff["lag_growth_s"], ff["lag_max_s"] = lag_growth(viewer.packets)
        ff["drained_after_end_s"] = round(viewer.packets[-1][0] - start - seconds, 1) if viewer.packets else None
    finally:
        netlab.end_group(p)
        viewer.stop()
    return ff


def quality_ups(prompts):
    """The step-up messages in the order shown: ("q", quality) and ("fps", rate)."""
    out = []
    for t, p in prompts:
        if p.startswith("品質を") and "BufferTimeを5秒" in p:
            out.append(("q", int(hosts.number(p[len("品質を"):])), t))
        elif p.startswith("フレームを") and p.endswith("fpsにアップしました."):
            out.append(("fps", int(hosts.number(p[len("フレームを"):])), t))
    return out


def last_quality(prompts):
    """The working quality the last message that set one showed: "品質をN..." (a step down, a
    step up, or a frame-rate step down, which puts the selected quality back)."""
    shown = [hosts.number(p[len("品質を"):]) for _, p in prompts if p.startswith("品質を")]
    return shown[-1] if shown else None


def check_step_ups(run, ups, preset_q, quality_before):
    """Quality steps up by 10 to the preset, then the frame rate climbs its ladder to 30. The
    quality needs no step up when the last step down was one of frame rate, which put the
    selected quality back (quality_before: the quality the messages before the step-ups left)."""
    kinds = [k for k, _, _ in ups]
    run.expect(kinds == sorted(kinds, key=lambda k: k != "q"),
               f"a frame-rate step came before a quality step: {ups}")
    qs = [v for k, v, _ in ups if k == "q"]
    fs = [v for k, v, _ in ups if k == "fps"]
    run.expect(qs == sorted(qs) and all(b - a == 10 for a, b in zip(qs, qs[1:])),
               f"the quality did not climb by 10 at a time: {qs}")
    run.expect(fs == [r for r in (7, 15, 24, 30) if r in fs] and fs[-1:] == [30],
               f"the frame rate did not climb its ladder to 30: {fs}")
    reached = qs[-1] if qs else quality_before
    run.expect(reached == preset_q,
               f"the quality did not come back to {preset_q}: {qs}, {quality_before} before")


def partition(lab, programs, work, cut_s=20):
    """A partition mid-broadcast on the bad line: the connection rides it out or the reconnect
    road brings the broadcast back; the step-ups then run on the impaired line to the preset's
    quality and 30 fps, each step's message in order."""
    lab.set_line(**BAD_LINE)
    lab.set_loss(BAD_LOSS)
    run = Run(lab, programs, work)
    c = run.client()
    c.start(["--broadcast", *run.recording_args(c)])
    viewer = hosts.Viewer(lab, work, run.server.stream_url(hosts.ACCOUNTS["field"][1]))
    samples = []
    result = {"line": dict(lab.line, loss_percent=BAD_LOSS), "cut_s": cut_s, "samples": samples}
    try:
        on = run.on_air(c)
        if not run.expect(on is not None, "the client did not go on air through the bad line"):
            return result, run.failures
        viewer.start()
        sample(run, c, samples, 10)
        preset_q = samples[-1]["q"]
        result["preset_q"] = preset_q
        lab.partition(True)
        cut = time.monotonic()
        result["cut_at_s"] = run.rel(cut)
        sample(run, c, samples, cut_s)
        lab.partition(False)
        healed = time.monotonic()
        result["healed_at_s"] = run.rel(healed)
        tcp = lab.tcp_backoff(hosts.RTMP_PORTS)
        result["tcp_at_heal"] = {"backoff": tcp[0], "next_retransmission_s": tcp[1]} if tcp else None

        def back(s):
            return s["q"] == preset_q and s["fps"] == 30 and s["L"] == 0

        def tcp_state():
            state = lab.tcp_backoff(hosts.RTMP_PORTS)
            return {"tcp_backoff": state[0] if state else None}
        run.expect(sample(run, c, samples, 150, back, tcp_state), "quality, 30 fps and an empty "
                   "buffer did not all come back within 150 s of the heal")
        sample(run, c, samples, 3)
        prompts = c.prompts(cut)
        result["prompts"] = [(run.rel(t), p) for t, p in prompts]
        result["reconnect_road"] = any(p == RECONNECTING for _, p in prompts)
        first = next((a for a, _ in viewer.packets if a > healed), None)
        result["frames_again_after_heal_s"] = None if first is None else round(first - healed, 2)
        # TCP sends again at its next retransmission, whose wait has doubled at each one in
        # the cut: from a few seconds to about the cut's length after the heal.
        resumed = next((s["t"] for s in samples if s["t"] >= run.rel(healed) and
                        s.get("tcp_backoff") == 0), None)
        result["tcp_resumed_after_heal_s"] = (None if resumed is None else
                                              round(resumed - run.rel(healed), 1))
        result["back_after_heal_s"] = round(samples[-4]["t"] - run.rel(healed), 1)
        # After a reconnect the broadcast starts again at the selected quality and frame rate:
        # the step-ups, if any, are those of the new connection.
        since = healed
        if result["reconnect_road"]:
            since = max([healed] + [t for t, p in prompts if p == ON_AIR])
        ups = quality_ups([(t, p) for t, p in prompts if t >= since])
        result["step_ups"] = [(k, v, run.rel(t)) for k, v, t in ups]
        if ups or not result["reconnect_road"]:
            first_up = ups[0][2] if ups else float("inf")
            before = [(t, p) for t, p in prompts if t < first_up]
            check_step_ups(run, ups, preset_q,
                           preset_q if result["reconnect_road"] else last_quality(before))
        if result["reconnect_road"]:
            run.expect(first is not None and first - healed <= RECONNECT_BOUND_S,
                       f"the viewer got no frame within {RECONNECT_BOUND_S} s of the heal")
        else:
            # The connection lived: frames flow as soon as TCP does (read once a second).
            run.expect(resumed is not None, "TCP did not send again within 150 s of the heal")
            run.expect(first is not None and resumed is not None and
                       run.rel(first) - resumed <= 3,
                       "the viewer got no frame within 3 s of TCP sending again (TCP "
                       f"{result['tcp_resumed_after_heal_s']} s, frames "
                       f"{result['frames_again_after_heal_s']} s after the heal)")
        result["viewer_rates"] = frame_rates(run, viewer.packets, run.rel(on), samples[-1]["t"])
        result["dead_connection"] = dead_connection(run, cut)
    finally:
        viewer.stop()
        c.quit()
        c.close()
    # The viewer joined just after the broadcast began; what the send queue dropped in the cut
    # is missing there and, taken before the queue, present in the recording.
    result["viewer_frames"] = len(viewer.packets)
    check_recording(run, c, result, 1)
    return result, run.failures


def dead_connection(run, cut):
    """When the devserver ended the publisher's connection that was cut, seconds after the cut;
    None while it still holds it."""
    closes = run.server.events("unpublish", cut)
    return round(closes[0][0] - cut, 1) if closes else None


def outage(lab, programs, work, limit_s=180):
    """The line stays cut until the send control gives up and takes the reconnect road and the
    devserver has freed the dead connection by itself (when, measured); healed then, the client
    is on air again within the documented timers."""
    lab.set_line(**BAD_LINE)
    lab.set_loss(BAD_LOSS)
    run = Run(lab, programs, work)
    c = run.client()
    c.start(["--broadcast", *run.recording_args(c)])
    result = {"line": dict(lab.line, loss_percent=BAD_LOSS)}
    try:
        on = run.on_air(c)
        if not run.expect(on is not None, "the client did not go on air through the bad line"):
            return result, run.failures
        time.sleep(5)
        lab.partition(True)
        cut = time.monotonic()
        gave_up = c.wait_prompt(RECONNECTING, limit_s, cut)
        if not run.expect(gave_up is not None, f"the client held on to a cut line for {limit_s} s"):
            return result, run.failures
        result["gave_up_after_s"] = round(gave_up - cut, 1)
        # The line stays cut, so that nothing from the client can end the devserver's side of
        # the dead connection: the devserver has to find it dead by itself.
        hosts.wait_until(lambda: run.server.events("unpublish", cut), DEAD_CONNECTION_BOUND_S -
                         (time.monotonic() - cut), 0.5)
        freed = dead_connection(run, cut)
        result["dead_connection_freed_after_cut_s"] = freed
        run.expect(freed is not None and freed <= DEAD_CONNECTION_BOUND_S,
                   f"the devserver still held the dead connection {DEAD_CONNECTION_BOUND_S} s "
                   "after the cut")
        time.sleep(max(0.0, gave_up + 5 - time.monotonic()))
        lab.partition(False)
        healed = time.monotonic()
        result["healed_after_cut_s"] = round(healed - cut, 1)
        again = c.wait_prompt(ON_AIR, 120, healed)
        # A sign-in that fell in the cut waits 30 s to try again.
        web_retry = c.wait_prompt("30秒後に再接続を試みます", 0, cut, part=True) is not None
        bound = RECONNECT_BOUND_S + (30 if web_retry else 0)
        result["sign_in_retried"] = web_retry
        result["on_air_after_heal_s"] = None if again is None else round(again - healed, 1)
        run.expect(again is not None and again - healed <= bound,
                   f"not on air again within {bound} s of the heal")
        result["prompts"] = [(run.rel(t), p) for t, p in c.prompts(cut)]
        result["server_events"] = [(run.rel(t), l) for t, l in run.server.lines if t >= cut]
    finally:
        c.quit()
        c.close()
    check_recording(run, c, result, 2)
    return result, run.failures


def flap(lab, programs, work, rounds=10, up_s=5, down_s=5):
    """The line comes and goes (up 5 s, down 5 s, ten times): no crash, memory and threads as
    before, on air at the end."""
    lab.set_line(**BAD_LINE)
    run = Run(lab, programs, work)
    c = run.client()
    c.start(["--broadcast"])
    viewer = hosts.Viewer(lab, work, run.server.stream_url(hosts.ACCOUNTS["field"][1]))
    usage = []
    result = {"line": dict(lab.line), "rounds": rounds, "usage": usage}
    try:
        on = run.on_air(c)
        if not run.expect(on is not None, "the client did not go on air"):
            return result, run.failures
        viewer.start()
        time.sleep(15)
        usage.append((run.rel(time.monotonic()),) + c.usage())
        start = time.monotonic()
        for k in range(rounds):
            lab.partition(True)
            time.sleep(down_s)
            lab.partition(False)
            time.sleep(up_s)
            usage.append((run.rel(time.monotonic()),) + (c.usage() or (None, None)))
        result["flapping_s"] = round(time.monotonic() - start)
        ended = time.monotonic()
        # On air at the end: the viewer gets frames and the buffer has emptied.
        flowing = hosts.wait_until(
            lambda: any(a > ended + 5 for a, _ in viewer.packets) and
            hosts.send_overlay(c.dump())[1] == 0 and time.monotonic(), 120, 1)
        run.expect(c.alive(), "the client died")
        run.expect(bool(flowing), "not on air with an empty buffer within 120 s of the last heal")
        result["on_air_again_s"] = round(flowing - ended, 1) if flowing else None
        time.sleep(10)
        usage.append((run.rel(time.monotonic()),) + (c.usage() or (None, None)))
        result["reconnected"] = any(p == RECONNECTING for _, p in c.prompts(start))
        before, after = usage[0], usage[-1]
        result["rss_kib_before"], result["rss_kib_after"] = before[1], after[1]
        result["threads_before"], result["threads_after"] = before[2], after[2]
        run.expect(after[2] is not None and after[2] <= before[2],
                   f"threads grew from {before[2]} to {after[2]}")
        run.expect(after[1] is not None and after[1] <= before[1] * 1.1,
                   f"memory grew from {before[1]} KiB to {after[1]} KiB")
        result["prompts"] = [(run.rel(t), p) for t, p in c.prompts(start)]
    finally:
        viewer.stop()
        c.quit()
        c.close()
    return result, run.failures


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))] if s else None


def assist(lab, programs, work, rounds=20):
    """Remote assistance with the field user behind the bad line and the instructor beside the
    server, both on air: the instructor's arrow, text and pointer reach the field user's screen
    (p95 under 1 s) while the return video keeps playing."""
    lab.set_line(**BAD_LINE)
    lab.set_loss(BAD_LOSS)
    run = Run(lab, programs, work)
    record = {"remote_type_data": "1", "grass_type_data": "0"}
    field = run.client("field", lab.client_ns, record)
    instructor = run.client("instructor", lab.server_ns, record)
    result = {"line": dict(lab.line, loss_percent=BAD_LOSS), "rounds": rounds}
    try:
        for c in (field, instructor):
            c.start(["--broadcast"])
        for c in (field, instructor):
            run.expect(c.wait_prompt("のストリームに接続できました.", 120, part=True) is not None,
                       f"{c.user} did not play the other's stream")
            run.expect(run.on_air(c, 60) is not None, f"{c.user} did not go on air")
        if run.failures:
            return result, run.failures
        instructor.send("0 over remotemoni_mat\n0 click remote_video_fps_bft_view/fullscreen_bt\n")
        run.expect(hosts.wait_until(lambda: hosts.shown(instructor.dump(), "remote_stop_move"), 10),
                   "the instructor's arrow pad did not show")
        instructor.send("0 click remote_pointer_l\n0 click remote_text_mc\n")
        run.expect(hosts.wait_until(lambda: hosts.shown(instructor.dump(), "remote_text_s"), 10),
                   "the instructor's text pad did not open")
        latencies = {"arrow": [], "text": [], "pointer": []}
        return_fps = []
        readings = []  # times of the field user's screen readings, None before each command
        icon = "remote_pointer_mat_s/remote_pointer_icon"
        seen = "remote_pointer_mat_r/remote_pointer_icon"

        def timed(kind, command, arrived, timeout_s=10):
            sent = time.monotonic()
            instructor.send(command)
            last = {}

            def check():
                nonlocal last
                last = field.dump()
                readings.append(time.monotonic())
                return arrived(last)
            readings.append(None)
            ok = hosts.wait_until(check, timeout_s, 0.01)
            if run.expect(ok, f"the {kind} did not reach the field user within {timeout_s} s"):
                latencies[kind].append(round(time.monotonic() - sent, 3))
            fps = hosts.number(hosts.text(last, "remote_video_fps_bft_view/fpsText"))
            return_fps.append(fps)

        for k in range(rounds):
            arrow = ("Right", "stop_right_enter") if k % 2 == 0 else ("Left", "stop_left_enter")
            timed("arrow", f"0 click remote_stop_move/{arrow[0]}\n",
                  lambda e: hosts.shown(e, "Arrow_mc/" + arrow[1]))
            words = f"右の棚を見てください {k}"
            timed("text", "0 text remote_text_s/remote_text_s_input " +
                  words + "\n0 click remote_text_s/sendbt\n",
                  lambda e: hosts.text(e, "prompt") == words)
            # Dragged by (+60, +30) and back by turns.
            d = 60 if k % 2 == 0 else -60
            want = (60, 30) if k % 2 == 0 else (0, 0)
            timed("pointer", f"0 down {icon} 10 10\n0 move {icon} {10 + d} {10 + d // 2}\n"
                  f"0 up {icon} 10 10\n",
                  lambda e: tuple(e.get(seen, {}).get("geometry", [None, None])[:2]) == want)
            time.sleep(0.5)
        steps = [b - a for a, b in zip(readings, readings[1:]) if a is not None and b is not None]
        result["reading_every_s"] = round(statistics.mean(steps), 3) if steps else None
        result["latency_s"] = {k: {"p50": percentile(v, 50), "p95": percentile(v, 95),
                                   "max": max(v, default=None), "n": len(v)}
                               for k, v in latencies.items()}
        for kind, v in latencies.items():
            p95 = percentile(v, 95)
            run.expect(p95 is not None and p95 < 1.0, f"the {kind}'s p95 was {p95} s")
        playing = [f for f in return_fps if f is not None]
        result["return_video_fps"] = {"min": min(playing, default=None),
                                      "mean": round(statistics.mean(playing), 1) if playing else None,
                                      "samples": len(return_fps)}
        run.expect(len(playing) == len(return_fps) and min(playing, default=0) > 0,
                   f"the return video stopped: {return_fps}")
        run.expect(hosts.send_overlay(field.dump())[1] is not None, "the field user went off air")
    finally:
        for c in (instructor, field):
            c.quit()
            c.close()
    return result, run.failures
