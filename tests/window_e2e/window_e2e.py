#!/usr/bin/env python3
"""The client as a person uses it: vexa-encoder in real windows on a virtual X display, driven
by the pointer and the keyboard only, against the devserver on loopback.

  window_e2e.py --client PATH --devserver PATH SCENARIO [--shots DIR]

Scenarios:
  alone  typed sign-in with the remember toggle, connect and speed test, the title picker, a
         different picture size that reaches the wire, publish and the meter, monitor on and off,
         lock and unlock, stop, disconnect, the share window, sign-out
  probe  a listener on the direct port that never answers: the route found on the other port
         stays and connects
  locked a sign-in remembered, the keyring then locked: the client draws and signs in without
         an unlock prompt, and says the password was not saved; on air and monitoring it signs
         out to the login window alone
  pair   two windows paired on channel 1 through launch links: the instructor goes full screen,
         presses an arrow and sends a typed text; the field user's window shows them
With --shots DIR the looks the client drew on the way are saved there as PNG pictures.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time
import socket
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import (CANVAS, Client, Devserver, Display, Failure, Keyring, WorkDir, check,
                            state_of, text_of, visible_chain, wait_until)

TESTED = "回線スピードの測定中です."
READY = "タイトル名を選択し,放送開始ボタンで本放送が始まります."
ON_AIR = "本放送を開始しました.LOCKボタンで画面が固定されます."
PAUSED = ("放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
          "切断で終了となります.")
DISCONNECTED = "配信サーバーと切断しました.接続ボタンで再開できます."
LOGGED_OUT = "ログアウトまたはシステムから切断しました."
NOT_FOUND = "サーバが見つかりません."
NO_TITLES = ("ライブがシステムに登録されていません.管理ツールにログインし,"
             "ライブを新規に登録してください.")
KEYRING_USER = "conectiontoken_param_setup7/Passwordtext"



MONITOR_KEY = "ABCDEFGHIJ0123456789"

def found(port):
    return ("システムは,正常です.（プロトコル:rtmp\u3000ポート番号:%d）\\n接続ボタンを押してください."
            % port)


def media_config(accounts):
    return {"media": {"monitor_key": MONITOR_KEY,
                      "applications": [{"publish": "live_receiver"}]},
            "accounts": accounts}


class Shots:
    def __init__(self, folder):
        self.folder = folder
        if folder:
            os.makedirs(folder, exist_ok=True)

    def take(self, client, name):
        if not self.folder:
            return
        time.sleep(0.5)  # the last change is painted
        client.save(os.path.join(self.folder, name + ".png"))
        print("picture: %s.png" % name)


def ffprobe_video(url):
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-rw_timeout", "5000000", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,width,height", "-of", "json", url],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=40)
    try:
        streams = json.loads(result.stdout or b"{}").get("streams", [])
    except ValueError:
        streams = []
    return streams[0] if streams else {}, result.stderr.decode(errors="replace")


def keyring_lookup():
    result = subprocess.run(["secret-tool", "lookup", "server", "vexa-encoder", "user",
                             KEYRING_USER], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.decode()


def keyring_clear():
    subprocess.run(["secret-tool", "clear", "server", "vexa-encoder", "user", KEYRING_USER],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def meter_height(client):
    """The height of the microphone meter's fill, in pixels, and the level the text beside it
    says, read together (the level changes once a second)."""
    for _ in range(10):
        before = client.dump()
        fill = client.grab("level", before).lit_rows()
        after = client.dump()
        if text_of(before, "micsoundlevel_Text") == text_of(after, "micsoundlevel_Text"):
            return fill, text_of(after, "micsoundlevel_Text")
    return fill, text_of(after, "micsoundlevel_Text")


def sign_in_by_keyboard(client, server, user, password, remember=False):
    client.type_into("window_fast/server_url", server.address)
    client.type_into("window_fast/userId", user)
    client.type_into("window_fast/Passwordtext", password)
    if remember:
        client.click("window_fast/param_check_mc")
    client.click("window_fast/webconnec_mc")


def alone(args, work, display, shots):
    password = "pw-Window-7731"
    server = Devserver(args.devserver, work, media_config([
        {"user": "alice", "password": password, "account_key": "KEYALICE",
         "titles": [{"l_title": "現場中継", "s_name": "alice_live"},
                    {"l_title": "倉庫点検", "s_name": "alice_depot"}]},
        {"user": "newcomer", "password": password, "account_key": "KEYNEW", "titles": []}]))
    direct = server.rtmp_ports[0]
    client = Client(args.client, display, work, "alone")
    keyring_clear()
    try:
        client.start(["--rtmp-ports", "%d,%d" % tuple(server.rtmp_ports)])
        client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 20,
                        "the login window never showed")
        shots.take(client, "signed-out")

        # An account without a title: the error box says so; its button closes it.
        sign_in_by_keyboard(client, server, "newcomer", password)
        client.wait_for(lambda e: visible_chain(e, "error_msg/msg_ok"), 20, "no error box")
        check("error: " + NO_TITLES in client.log(), "the error box text was not printed",
              client.log())
        shots.take(client, "no-titles")
        client.click("error_msg/msg_ok")
        client.wait_for(lambda e: not e["error_msg"]["visible"], 10, "the error box stays")

        # Typed sign-in with "remember": the password goes to the keyring, never to the record.
        mark = client.mark()
        sign_in_by_keyboard(client, server, "alice", password, remember=True)
        client.wait_for_prompt(found(direct), 30, mark)
        client.wait_for(lambda e: visible_chain(e, "connectButton_mc"), 10, "not signed in")
        shots.take(client, "signed-in")
        check(wait_until(lambda: client.record().get("param_check") == "ON", 10),
              "the remember toggle was not stored", client.record())
        check(client.record().get("userId") == "alice", "the user was not remembered",
              client.record())
        check(password not in json.dumps(client.record()), "the password is in the record")
        check(keyring_lookup() == password, "the keyring does not hold the password")

        # Connect: the speed test shows, then the client is ready to broadcast.
        mark = client.mark()
        client.click("connectButton_mc")
        client.wait_for_prompt(TESTED, 20, mark)
        client.wait_for(lambda e: e["speed_mat_mc"]["visible"], 10, "no speed test window")
        shots.take(client, "speed-test")
        client.wait_for_prompt(READY, 60, mark)
        client.wait_for(lambda e: not e["speed_mat_mc"]["visible"], 30,
                        "the speed test window stays")
        shots.take(client, "connected")

        # A 4:3 picture size: the camera panel keeps its box, so the title field and ▼ below it
        # stay uncovered and ▼ takes the press of the picker that follows.
        box = client.rect("videoCamera")
        client.click("setup_mc")
        client.wait_for(lambda e: visible_chain(e, "window3/doSeting"), 10,
                        "the settings window did not open")
        client.click("window3/syousai_mode")
        elements = client.wait_for(lambda e: visible_chain(e, "window3/size_mc"), 10,
                                   "the detailed page did not show")
        sizes = [str(item[1]) for item in elements["window3/size_mc"]["items"]]
        check("320x240" in sizes, "no 320x240 size", sizes)
        client.click("window3/size_mc", elements)
        time.sleep(0.8)
        display.key("Home", *(["Down"] * sizes.index("320x240")), "Return")
        elements = client.wait_for(
            lambda e: e["window3/size_mc"]["selected_index"] == sizes.index("320x240"), 10,
            "the size list did not take 320x240")
        client.click("window3/doSeting", elements)
        time.sleep(0.5)
        elements = client.dump()
        if elements["window3"]["visible"]:
            client.click("window3/subwindow_close", elements)
        elements = client.wait_for(lambda e: not e["window3"]["visible"], 10,
                                   "the settings stay open")
        x, y, w, h = client.rect("videoCamera", elements)
        print("4:3 camera panel %dx%d at %d,%d in the box %dx%d at %d,%d" % (
            w, h, x, y, box[2], box[3], box[0], box[1]))
        check(x >= box[0] and y >= box[1] and x + w <= box[0] + box[2]
              and y + h <= box[1] + box[3], "the 4:3 camera panel leaves its box", (x, y, w, h), box)
        for below in ("publishName_list_text", "publishName_droplist_mc"):
            check(y + h <= client.rect(below, elements)[1], "the camera panel covers " + below)
        shots.take(client, "picture-4-3")

        # The title picker: the second title, chosen with the keyboard.
        field = client.grab("publishName_list_text")
        client.click("publishName_droplist_mc")
        time.sleep(1.0)
        display.key("Down", "Return")
        elements = client.wait_for(lambda e: text_of(e, "publishName_list_text") == "倉庫点検",
                                   10, "the picker did not choose the second title")
        check(client.grab("publishName_list_text", elements).difference(field) > 0.02,
              "the title field looks the same after the choice")

        # Settings: another picture size on the detailed page, applied.
        client.click("setup_mc")
        elements = client.wait_for(lambda e: visible_chain(e, "window3/doSeting"), 10,
                                   "the settings window did not open")
        shots.take(client, "settings-basic")
        if not visible_chain(elements, "window3/size_mc"):  # it reopens on the page left open
            client.click("window3/syousai_mode")
        elements = client.wait_for(lambda e: visible_chain(e, "window3/size_mc"), 10,
                                   "the detailed page did not show")
        shots.take(client, "settings-detailed")
        # Another wide size than the one in use, the smallest such.
        sizes = [item[1] for item in elements["window3/size_mc"]["items"]]
        in_use = elements["window3/size_mc"]["selected_index"]
        areas = []
        for i, size in enumerate(sizes):
            m = re.match(r"(\d+)x(\d+)$", str(size))
            wide = m and int(m.group(1)) * 9 == int(m.group(2)) * 16 and i != in_use
            areas.append(int(m.group(1)) * int(m.group(2)) if wide else 1 << 40)
        smallest = areas.index(min(areas))
        client.click("window3/size_mc", elements)
        time.sleep(0.8)
        display.key("Home", *(["Down"] * smallest), "Return")
        elements = client.wait_for(
            lambda e: e["window3/size_mc"]["selected_index"] == smallest, 10,
            "the size list did not take the size chosen")
        width, height = (int(v) for v in re.match(r"(\d+)x(\d+)", sizes[smallest]).groups())
        client.click("window3/doSeting", elements)
        time.sleep(0.5)
        elements = client.dump()
        if elements["window3"]["visible"]:
            client.click("window3/subwindow_close", elements)
        client.wait_for(lambda e: not e["window3"]["visible"], 10, "the settings stay open")

        # Publish: on air, the meter moves with the microphone, the wire carries the size.
        check(client.grab("level").lit_rows() == 0, "the meter shows a level before the broadcast")
        mark = client.mark()
        client.click("doPublish_mc")
        client.wait_for_prompt(ON_AIR, 20, mark)
        check(wait_until(lambda: client.grab("videoCamera").colours() > 50, 10),
              "the camera panel shows no picture on air")
        check(wait_until(lambda: re.match(r"\d+$", text_of(client.dump(), "micsoundlevel_Text")),
                         10), "no microphone level is shown")
        heights = set()
        for _ in range(4):
            fill, level = meter_height(client)
            check(int(level) > 0, "the microphone level reads 0")
            # The meter is as high as the level times 1.1 (a level of 100 fills 110 pixels).
            check(abs(fill - int(level) * 1.1) <= 3,
                  "the meter's fill is %d pixels for the level %s" % (fill, level))
            heights.add(fill)
            time.sleep(0.6)
        shots.take(client, "broadcasting")
        # Read with the monitor key: the media side lets no one without a key play.
        stream, why = ffprobe_video("rtmp://127.0.0.1:%d/live_zadmin/alice_depot?key=%s"
                                    % (direct, MONITOR_KEY))
        check((stream.get("width"), stream.get("height")) == (width, height),
              "the stream on the wire is not %dx%d" % (width, height), stream, why)
        print("size %s chosen instead of %s; ffprobe reads %s %dx%d" % (
            sizes[smallest], sizes[in_use], stream.get("codec_name"), width, height))
        print("meter: %s pixels high at the levels %s" % (sorted(heights), level))

        # The monitor plays the stream back into its panel, and stops.
        blank = client.grab("videoresive")
        client.click("doSubscribe_mc")
        check(wait_until(lambda: client.grab("videoresive").colours() > 50, 20),
              "the monitor panel shows no picture")
        shots.take(client, "played-stream")
        client.click("doSubscribe_mc")
        check(wait_until(lambda: client.grab("videoresive").difference(blank) < 0.05, 20),
              "the monitor panel still shows a picture after the monitor was stopped")

        # Lock covers the screen; unlock gives it back.
        before = client.grab_window()
        buttons = client.grab("doPublish_mc")
        client.click("lock_bt")
        check(wait_until(lambda: client.grab_window().difference(before) > 0.5, 10),
              "the lock does not cover the screen")
        shots.take(client, "broadcasting-locked")
        client.click("maskmat_mc/unlock_bt")
        check(wait_until(lambda: client.grab("doPublish_mc").difference(buttons) < 0.05, 10),
              "the publish button does not come back after unlocking")

        # Stop: the meter empties.
        mark = client.mark()
        client.click("doPublish_mc")
        client.wait_for_prompt(PAUSED, 30, mark)
        check(wait_until(lambda: client.grab("level").lit_rows() == 0, 10),
              "the meter still shows a level after the broadcast stopped")

        # Disconnect; the monitor button is then the way to the share window.
        mark = client.mark()
        client.click("connectButton_mc")
        client.wait_for_prompt(DISCONNECTED, 20, mark)
        before = client.grab_window()
        client.click("doSubscribe_mc")
        client.wait_for(lambda e: visible_chain(e, "mail_and_copy_window/subwindow_close"), 10,
                        "the share window did not open")
        check(client.grab_window().difference(before) > 0.1, "the share window does not show")
        shots.take(client, "share")
        client.click("mail_and_copy_window/subwindow_close")
        client.wait_for(lambda e: not e["mail_and_copy_window"]["visible"], 10,
                        "the share window stays")

        # Sign out: the login window comes back with the remembered user.
        mark = client.mark()
        client.click("setup_bt_mc")
        client.wait_for_prompt(LOGGED_OUT, 20, mark)
        elements = client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 10,
                                   "the login window did not come back")
        check(text_of(elements, "window_fast/userId") == "alice", "the user is not remembered")
        check(client.quit() == 0, "the client did not end cleanly", client.log())
    finally:
        client.quit()
        server.close()
        keyring_clear()


def other_windows(display, clients):
    """Visible windows on the display of other programs than the clients (a keyring's prompt)."""
    ours = {str(client.process.pid) for client in clients}
    others = []
    for window in display.xdotool("search", "--onlyvisible", "--name", "").split():
        owner = subprocess.run(["xdotool", "getwindowpid", window], env=display.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        pid = owner.stdout.decode().strip()
        if pid and pid not in ours:
            others.append("%s (pid %s)" % (window, pid))
    return others


def locked(args, work, display, shots):
    """A sign-in remembered in the keyring, then the keyring locked, as a desktop keeps it until
    the user unlocks it: the client starts, draws and signs in without asking for it."""
    password = "pw-Locked-2207"
    server = Devserver(args.devserver, work, media_config([
        {"user": "alice", "password": password, "account_key": "KEYALICE",
         "titles": [{"l_title": "現場中継", "s_name": "alice_live"}]}]))
    direct = server.rtmp_ports[0]
    keyring = Keyring(work)
    client = Client(args.client, display, work, "locked")
    ports = ["--rtmp-ports", "%d,%d" % tuple(server.rtmp_ports)]
    entry = {"server": "vexa-encoder", "user": KEYRING_USER}
    try:
        client.start(ports, env_extra=keyring.env)
        client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 20,
                        "the login window never showed")
        mark = client.mark()
        sign_in_by_keyboard(client, server, "alice", password, remember=True)
        client.wait_for_prompt(found(direct), 30, mark)
        check(wait_until(lambda: keyring.lookup(entry) == password, 10),
              "the unlocked keyring does not hold the password")
        check(client.quit() == 0, "the client did not end cleanly", client.log())

        keyring.lock()
        mark = client.mark()
        client.start(ports, env_extra=keyring.env)
        # The login window draws with the remembered user, and no unlock prompt comes up.
        elements = client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 20,
                                   "the login window did not show with the keyring locked")
        check(text_of(elements, "window_fast/userId") == "alice", "the user is not remembered")
        check(client.grab("window_fast/webconnec_mc").colours(1) > 4,
              "the login button is not drawn")
        check(not other_windows(display, [client]), "a window besides the client's came up",
              other_windows(display, [client]))
        shots.take(client, "keyring-locked")

        # The password typed again and "remember" ticked anew: the status line says the password
        # was not saved, and the sign-in goes on.
        mark = client.mark()
        client.type_into("window_fast/Passwordtext", password)
        client.click("window_fast/param_check_mc")
        client.wait_for(lambda e: state_of(e, "window_fast/param_check_mc") == "passive", 10,
                        "the remember toggle did not go off")
        client.click("window_fast/param_check_mc")
        check(wait_until(lambda: any("not saved" in p for p in client.prompts(mark)), 10),
              "the status line never said the password was not saved", *client.prompts(mark))
        shots.take(client, "keyring-locked-not-saved")
        client.click("window_fast/webconnec_mc")
        client.wait_for_prompt(found(direct), 30, mark)
        client.wait_for(lambda e: visible_chain(e, "connectButton_mc"), 10, "not signed in")
        check(keyring.lookup(entry) == "", "the locked keyring gave its password away")

        # On air with the monitor playing, the user signs out: only the login window and the
        # status line show (the monitor's panel once stayed over the login window).
        mark = client.mark()
        client.click("connectButton_mc")
        client.wait_for_prompt(READY, 60, mark)
        client.wait_for(lambda e: not e["speed_mat_mc"]["visible"], 30,
                        "the speed test window stays")
        client.click("doPublish_mc")
        client.wait_for_prompt(ON_AIR, 20, mark)
        client.click("doSubscribe_mc")
        check(wait_until(lambda: client.grab("videoresive").colours() > 50, 20),
              "the monitor panel shows no picture")
        mark = client.mark()
        client.click("setup_bt_mc")
        client.wait_for_prompt(LOGGED_OUT, 20, mark)
        time.sleep(3.5)  # past the closing check of the connections let go of
        elements = client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 10,
                                   "the login window did not come back")
        shown = [p for p, e in elements.items() if "/" not in p and e["visible"]]
        check(set(shown) <= {"window_fast", "prompt", "remote_ch_txt", "remote_stat_txt",
                             "Arrow_mc"}, "more than the login window shows", shown)
        shots.take(client, "signed-out-after-monitoring")
        check(not other_windows(display, [client]), "a window besides the client's came up",
              other_windows(display, [client]))
        check(client.quit() == 0, "the client did not end cleanly", client.log())
    finally:
        client.quit()
        server.close()
        keyring.close()


def silent_listener():
    """A port that accepts connections and never says a word."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    held = []

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            held.append(conn)

    threading.Thread(target=accept, daemon=True).start()
    return listener, held


def probe(args, work, display, shots):
    listener, held = silent_listener()
    silent = listener.getsockname()[1]
    password = "pw-Probe-5512"
    server = Devserver(args.devserver, work, media_config([
        {"user": "alice", "password": password, "account_key": "KEYALICE",
         "titles": [{"l_title": "現場中継", "s_name": "alice_live"}]}]))
    server_ports = server.rtmp_ports
    client = Client(args.client, display, work, "probe")
    try:
        # The direct port is the silent one; the devserver listens on the other.
        client.start(["--rtmp-ports", "%d,%d" % (silent, server_ports[1])])
        client.wait_for(lambda e: visible_chain(e, "window_fast/webconnec_mc"), 20,
                        "the login window never showed")
        mark = client.mark()
        sign_in_by_keyboard(client, server, "alice", password)
        client.wait_for_prompt(found(server_ports[1]), 30, mark)
        check(held, "the client never reached the silent port")
        # The direct attempt gives up after its 10 s time-out; the route found stays.
        time.sleep(11)
        shown = client.prompts(mark)
        check(NOT_FOUND not in shown and DISCONNECTED not in shown,
              "a late failure of the direct attempt undid the route found", *shown)
        check(shown[-1] == found(server_ports[1]), "the status line changed", *shown)
        elements = client.dump()
        check(visible_chain(elements, "connectButton_mc")
              and not elements["window_fast"]["visible"], "the client is signed out again")
        # Connecting goes the way found.
        at = len(server.log())
        client.click("connectButton_mc", elements)
        client.wait_for_prompt(TESTED, 20, mark)
        route = "connect: rtmp://127.0.0.1:%d/live_receiver" % server_ports[1]
        check(wait_until(lambda: route in server.log()[at:], 10),
              "the connection did not go the way found", server.log()[at:])
        check(client.quit() == 0, "the client did not end cleanly", client.log())
    finally:
        client.quit()
        server.close()
        listener.close()
        for c in held:
            c.close()


MAP_KEY = "MapKey0123456789abcdefghijklmnopqrstuvw"


def pair(args, work, display, shots):
    config = media_config([
        {"user": "genba", "password": "pw-genba", "account_key": "KEYG",
         "titles": [{"l_title": "現場", "s_name": "genba_s"}]},
        {"user": "shidou", "password": "pw-shidou", "account_key": "KEYS",
         "titles": [{"l_title": "指導", "s_name": "shidou_s"}]}])
    config["web"] = {"map_key": MAP_KEY}
    server = Devserver(args.devserver, work, config)
    ports = "%d,%d" % tuple(server.rtmp_ports)
    field = Client(args.client, display, work, "field", 0, 0)
    instructor = Client(args.client, display, work, "instructor", CANVAS[0], 0)
    clients = (field, instructor)
    try:
        # Channel 1 comes with the launch link; each signs in with its own account.
        link = "vexaencoder://tokench=1&sname=" + server.address
        for client, user in ((field, "genba"), (instructor, "shidou")):
            client.write_record({"grass_type_data": "0"})
            # The devserver draws the instructor's map of the field user's walk.
            client.write_install({"map_service_address": "http://" + server.address,
                                  "map_image_key": MAP_KEY, "synthetic_position": True})
            # The link comes as a desktop launcher hands it over: the first argument.
            # Titled and placed as scripts/pair.sh starts them.
            client.start(["--server", server.address, "--user", user, "--password-stdin",
                          "--rtmp-ports", ports, link,
                          "-qwindowtitle", "vexa-encoder [%s]" % client.name, "-qwindowgeometry",
                          "%dx%d+%d+%d" % (CANVAS + (client.left, client.top))],
                         "pw-%s\n" % user)
        for client in clients:
            client.wait_for(lambda e: visible_chain(e, "connectButton_mc")
                            and state_of(e, "connectButton_mc") == "connection", 40,
                            "the probe found no server")
            client.click("connectButton_mc")
        for client in clients:
            client.wait_for(lambda e: state_of(e, "doPublish_mc") == "broadcast_start", 60,
                            "the speed test did not end ready to broadcast")
            client.click("doPublish_mc")
        for client, peer in ((field, "shidou"), (instructor, "genba")):
            client.wait_for_prompt(peer + "_ch01のストリームに接続できました.", 60)
            # The peer's picture plays in the return panel.
            check(wait_until(lambda: client.grab("videoremote").colours() > 50, 20),
                  "%s: the return panel shows no picture" % client.name)
        # Each return bar says the peer's size and frame rate in numbers.
        for client in clients:
            elements = client.wait_for(
                lambda e: re.match(r"\d+x\d+ \d+(\.\d+)?fps$",
                                   text_of(e, "remote_video_fps_bft_view/SizeText")), 20,
                "the return bar shows no size and frame rate")
            print("%s: return bar %s" % (client.name,
                                         text_of(elements, "remote_video_fps_bft_view/SizeText")))
            # The bar shows while the pointer is over the return video, its text drawn.
            client.hover("remotemoni_mat", elements)
            elements = client.wait_for(
                lambda e: visible_chain(e, "remote_video_fps_bft_view/SizeText"), 10,
                "the return bar does not show under the pointer")
            check(client.grab("remote_video_fps_bft_view/SizeText", elements).colours(1) > 4,
                  "%s: the return bar's size text is not drawn" % client.name)

        # The field user takes the own camera full screen, as on the glasses.
        field.hover("video_mat")
        elements = field.wait_for(
            lambda e: visible_chain(e, "send_video_fps_bft_q_view/fullscreen_bt"), 10,
            "the send bar does not show under the pointer")
        field.click("send_video_fps_bft_q_view/fullscreen_bt", elements)
        field.wait_for(lambda e: e["videoCamera"]["geometry"][2] == CANVAS[0], 10,
                       "the field user's camera does not fill the window")

        # The instructor puts the pointer over the return video and takes it full screen.
        instructor.hover("remotemoni_mat")
        time.sleep(0.5)
        elements = instructor.wait_for(
            lambda e: visible_chain(e, "remote_video_fps_bft_view/fullscreen_bt"), 10,
            "the return bar does not show under the pointer")
        instructor.click("remote_video_fps_bft_view/fullscreen_bt", elements)
        elements = instructor.wait_for(lambda e: visible_chain(e, "remote_stop_move/Right"), 10,
                                       "the controls do not show full screen")
        arrow = field.grab("Arrow_mc/stop_right_enter")
        instructor.click("remote_stop_move/Right", elements)
        field.wait_for(lambda e: visible_chain(e, "Arrow_mc/stop_right_enter"), 10,
                       "the field user's arrow did not light")
        check(wait_until(lambda: field.grab("Arrow_mc/stop_right_enter").difference(arrow) > 0.1,
                         10), "the field user's window does not show the arrow")

        # The field user's position opens the map: the instructor's window stays the one it
        # was (its first web view once made a new top-level window, untitled, at 0,0).
        elements = instructor.wait_for(lambda e: visible_chain(e, "remote_gps_msg")
                                       and state_of(e, "remote_gps_msg") == "on", 30,
                                       "no position came for the map")
        window, title = instructor.window, instructor.title()
        instructor.click("remote_gps_msg", elements)
        check(wait_until(lambda: instructor.grab_rect(0, CANVAS[1] - 512, 512, 512).colours() > 50,
                         20), "the map does not show", instructor.log())
        time.sleep(1.0)
        windows = instructor.windows()
        check(windows == [window], "the map made another window", windows, window)
        check(instructor.title() == title and title.endswith("[instructor]"),
              "the window title changed", title, instructor.title())
        check(instructor.geometry() == (instructor.left, instructor.top) + CANVAS,
              "the window moved", instructor.geometry())
        shots.take(instructor, "instructor-map")
        instructor.click("remote_gps_msg")

        # The large pointer, dragged across the pad with the mouse button held.
        instructor.click("remote_pointer_l")
        icon = "remote_pointer_mat_s/remote_pointer_icon"
        elements = instructor.wait_for(lambda e: visible_chain(e, icon), 10,
                                       "the pointer pad does not show")
        x, y, w, h = instructor.rect(icon, elements)
        display.move_to(x + w / 2, y + h / 2)
        display.xdotool("mousedown", 1)
        for step in range(1, 11):
            display.move_to(x + w / 2 + 16 * step, y + h / 2 + 6 * step)
            time.sleep(0.05)
        display.xdotool("mouseup", 1)
        pointer = "remote_pointer_mat_r/remote_pointer_icon"
        elements = field.wait_for(lambda e: visible_chain(e, pointer)
                                  and e[pointer]["geometry"][0] > 0, 10,
                                  "the pointer does not reach the field user")
        check(wait_until(lambda: field.grab(pointer).share_of((0xFF, 0x17, 0x44)) > 0.05, 10),
              "the field user's window does not draw the pointer")

        # A typed text.
        words = "Check the left valve"
        instructor.click("remote_text_mc")
        instructor.wait_for(lambda e: visible_chain(e, "remote_text_s/remote_text_s_input"), 10,
                            "the text sender does not show")
        instructor.type_into("remote_text_s/remote_text_s_input", words)
        shots.take(instructor, "instructor")
        line, caption = field.grab("prompt"), field.grab("remote_text_r")
        instructor.click("remote_text_s/sendbt")
        # The field user reads it over the camera picture and in the status line.
        field.wait_for_prompt(words, 15)
        check(wait_until(lambda: field.grab("prompt").difference(line) > 0.01, 10),
              "the field user's status line does not show the text")
        check(wait_until(lambda: field.grab("remote_text_r").difference(caption) > 0.01, 10),
              "the field user's window does not show the text over the picture")
        shots.take(field, "field-user")
        # The field user ends with Ctrl+C. What the libraries said on the way (the web engine,
        # the sound server, GLib at the interrupt) is in each one's debug log, not on the
        # terminal.
        check(field.interrupt() == 0, "the field user did not end cleanly", field.log())
        check(instructor.quit() == 0, "the instructor did not end cleanly", instructor.log())
        for client in clients:
            check(not client.foreign_lines(), "%s: the terminal shows more than the client's own "
                  "lines" % client.name, *client.foreign_lines())
        check("qt.webenginecontext" in instructor.library_log(),
              "the web engine's start is not in the instructor's debug log",
              instructor.library_log()[:2000])
    finally:
        for client in clients:
            client.quit()
        server.close()


SCENARIOS = {"alone": alone, "probe": probe, "pair": pair, "locked": locked}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client", required=True)
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--shots")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    work = WorkDir(args.scenario)
    width = CANVAS[0] * (2 if args.scenario == "pair" else 1)
    display = Display(work.path, width, CANVAS[1])
    failed = True
    try:
        started = time.monotonic()
        SCENARIOS[args.scenario](args, work.path, display, Shots(args.shots))
        print("%s: passed in %.1f s" % (args.scenario, time.monotonic() - started))
        failed = False
    except Failure as f:
        print("FAILED: %s" % f)
    finally:
        display.close()
        work.finish(failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
