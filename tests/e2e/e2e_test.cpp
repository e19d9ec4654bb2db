// The user's road, with real processes: the devserver on loopback, headless clients each in
// their own home, the session's keyring. Each scenario drives the screen as the user would
// (clicks through the command pipe) and reads the status line back from the client's output.
//
// VEXA_E2E_ROUNDS sets how many times the lost-server scenario runs in a row (3 by default).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/e2e_session.hpp"
#include "ui/element_names.hpp"

namespace vexa::test::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* password = "pw-Kx7-unique-4411";
constexpr const char* monitor_key = "ABCDEFGHIJ0123456789";
constexpr const char* keyring_key = "conectiontoken_param_setup7/Passwordtext";

const std::string tested = "回線スピードの測定中です.";
const std::string ready = "タイトル名を選択し,放送開始ボタンで本放送が始まります.";
const std::string on_air = "本放送を開始しました.LOCKボタンで画面が固定されます.";
const std::string paused =
    "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";
const std::string disconnected = "配信サーバーと切断しました.接続ボタンで再開できます.";
const std::string logged_out = "ログアウトまたはシステムから切断しました.";
const std::string reconnecting = "ログアウトまたはシステムから切断しました.再接続中です.";
const std::string web_down = "認証サーバエラーが発生しています.30秒後に再接続を試みます.";

std::string probe_found(int port) {
  return "システムは,正常です.（プロトコル:rtmp\u3000ポート番号:" + std::to_string(port) +
         "）\\n接続ボタンを押してください.";
}

// The client's keyring entry, read and written with the Secret Service tool.
std::string keyring_run(const std::vector<std::string>& args, const std::string& input,
                        const fs::path& dir) {
  ChildProcess tool;
  std::vector<std::string> argv = {"/usr/bin/secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = dir / "secret-tool.out";
  if (!tool.start(argv, out.string(), input) || tool.wait(10s) != 0)
    return "<secret-tool failed: " + slurp(out) + ">";
  return slurp(out);
}
std::string keyring_password(const fs::path& dir) {
  return keyring_run({"lookup", "server", "vexa-encoder", "user", keyring_key}, "", dir);
}
void keyring_store(const fs::path& dir, const std::string& value) {
  keyring_run({"store", "--label=vexa-encoder", "server", "vexa-encoder", "user", keyring_key,
               "type", "plaintext"},
              value, dir);
}
void keyring_clear(const fs::path& dir) {
  keyring_run({"clear", "server", "vexa-encoder", "user", keyring_key}, "", dir);
}

// Files under `root` whose bytes hold `secret`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file() && slurp(entry.path()).find(secret) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

#define EXPECT_PROMPT(client, text, timeout, from)                 \
  EXPECT_TRUE((client).wait_for_prompt((text), (timeout), (from))) \
      << "waited for: " << (text) << "\n"                          \
      << (client).log()
#define ASSERT_PROMPT(client, text, timeout, from)                 \
  ASSERT_TRUE((client).wait_for_prompt((text), (timeout), (from))) \
      << "waited for: " << (text) << "\n"                          \
      << (client).log()

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(unanswered_clicks(needs()), "");
    ASSERT_TRUE(client_has_option(VEXA_CLIENT, "--rtmp-ports")) << "the client has no --rtmp-ports";
    ports = {free_loopback_port(), free_loopback_port()};
    dir = std::make_unique<WorkDir>("e2e");
    ASSERT_FALSE(dir->path().empty());
    keyring_clear(dir->path());
  }
  void TearDown() override {
    if (dir && !dir->path().empty()) keyring_clear(dir->path());
  }

  // What the scenarios press: the server link's connect button, the broadcast's publish button
  // and the monitor's.
  virtual std::vector<std::string> needs() const {
    return {"connectButton_mc", "doPublish_mc", "doSubscribe_mc"};
  }

  json config(bool mp4 = false) const {
    json titles = json::array({{{"l_title", "現場中継"}, {"s_name", "alice_live"}}});
    if (mp4)
      titles.push_back({{"l_title", "動画"}, {"s_name", "alice_mp4"}, {"is_live_mp4", true}});
    return {{"media",
             {{"monitor_key", monitor_key}, {"applications", {{{"publish", "live_receiver"}}}}}},
            {"accounts",
             {{{"user", "alice"},
               {"password", password},
               {"account_key", "KEYALICE"},
               {"transcoder", mp4},
               {"titles", titles}}}}};
  }

  std::unique_ptr<Devserver> start_server(bool mp4 = false) {
    auto server = std::make_unique<Devserver>(dir->path(), VEXA_DEVSERVER, config(mp4), ports);
    EXPECT_TRUE(server->start()) << server->log();
    return server;
  }

  std::vector<std::string> port_args() const {
    return {"--rtmp-ports", std::to_string(ports[0]) + "," + std::to_string(ports[1])};
  }

  // A remembered sign-in as the login window's remember toggle leaves it, plus `extra` keys.
  void remember_sign_in(Client& client, const Devserver& server, const json& extra) {
    json record = {{"server_url", server.address()},
                   {"userId", "alice"},
                   {"param_check", "ON"},
                   {"rtmpe_check", "OFF"},
                   {"cameradevice", 0}};
    record.update(extra);
    fs::create_directories(client.record_path().parent_path());
    std::ofstream(client.record_path()) << record.dump();
    keyring_store(dir->path(), password);
  }

  // Starts `client` on the typed sign-in, presses connect once the probe has found the media
  // server and waits for the speed test to run.
  void connect_typed_sign_in(Client& client, const Devserver& server) {
    std::vector<std::string> args = {"--server", server.address(), "--user", "alice",
                                     "--password-stdin"};
    const auto extra = port_args();
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(client.start(args, std::string(password) + "\n"));
    ASSERT_PROMPT(client, probe_found(ports[0]), 20s, 0);
    client.send("0 click connectButton_mc\n");
    ASSERT_PROMPT(client, tested, 10s, 0);
  }

  std::vector<int> ports;
  std::unique_ptr<WorkDir> dir;
};

// 1. First run with an empty record, the whole road and back, then remembering the sign-in.
TEST_F(EndToEnd, FirstRunWithAnEmptyRecordBroadcastsAndKeepsThePasswordOnlyInTheKeyring) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "first");
  ASSERT_NO_FATAL_FAILURE(connect_typed_sign_in(client, *server));
  // The connection's restore table writes its defaults for every key an empty record lacks, in the
  // step that shows the speed test's text, so the record may trail that text a little. Read while
  // the speed test runs, before its presets are stored.
  json restored;
  ASSERT_TRUE(
      wait_until([&] { return (restored = client.record()).contains("broadcastautomode"); }, 10s))
      << restored.dump();
  // The preset marks count as "NO1" and are not written.
  const json defaults = {{"cameradevice", ""},
                         {"size_mc", 2},
                         {"fps_mc", 0},
                         {"bps_mc", 2},
                         {"qvalue_mc", 1},
                         {"video_codec", 0},
                         {"audiocodec_mc", 0},
                         {"audioreate_mc", 1},
                         {"setmode_mc", 0},
                         {"size_hosei_mc", 0},
                         {"keyf_level_list", 4},
                         {"keyf_level_list_value", 24},
                         {"quority_mc", 0},
                         {"sounddevice", 0},
                         {"kihon_mode", "true"},
                         {"input_level_list_index", 4},
                         {"input_level_list_data", 60},
                         {"remote_type_data", "0"},
                         {"grass_type_data", "0"},
                         {"broadcastautomode", "0"}};
  for (const auto& [key, value] : defaults.items()) {
    EXPECT_EQ(restored.value(key, json()), value) << key << " in " << restored.dump();
  }
  EXPECT_FALSE(restored.contains("preset_number")) << restored.dump();
  EXPECT_FALSE(restored.contains("preset_number_Audio")) << restored.dump();
  // The first camera in the list is chosen, so the speed test ends ready to broadcast.
  ASSERT_PROMPT(client, ready, 30s, 0);
  std::size_t at = server->mark();
  client.send("0 click doPublish_mc\n");
  ASSERT_PROMPT(client, on_air, 15s, 0);
  EXPECT_TRUE(server->wait_for(
      "publish: rtmp://127.0.0.1:" + std::to_string(ports[0]) + "/live_receiver/alice_live", 10s,
      at))
      << server->log();

  at = server->mark();
  client.send("0 click doSubscribe_mc\n");
  EXPECT_TRUE(server->wait_for("play: ", 15s, at)) << server->log();
  EXPECT_TRUE(server->wait_for("alice_live", 1s, at)) << server->log();
  client.send("0 click doSubscribe_mc\n");

  std::size_t mark = client.mark();
  client.send("0 click doPublish_mc\n");
  EXPECT_PROMPT(client, paused, 20s, mark);

  mark = client.mark();
  client.send("0 click connectButton_mc\n");
  EXPECT_PROMPT(client, disconnected, 10s, mark);

  mark = client.mark();
  client.send("0 click setup_bt_mc\n");
  EXPECT_PROMPT(client, logged_out, 10s, mark);
  // Back at the login window the user ticks "remember".
  mark = client.mark();
  client.send("0 click window_fast/param_check_mc\n");
  EXPECT_PROMPT(client, "初期設定情報を保存しました.", 10s, mark);
  EXPECT_EQ(client.quit(), 0);

  const json record = client.record();
  EXPECT_EQ(record.value("param_check", ""), "ON");
  EXPECT_EQ(record.value("userId", ""), "alice");
  EXPECT_EQ(record.value("server_url", ""), server->address());
  EXPECT_EQ(keyring_password(dir->path()), password);
  EXPECT_EQ(files_holding(client.home(), password), std::vector<std::string>{});
}

// 2. The remembered sign-in: the next start signs in by itself and finds the media server.
TEST_F(EndToEnd, RememberedSignInSignsInByItselfOnTheNextStart) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "again");
  remember_sign_in(client, *server, json::object());
  ASSERT_TRUE(client.start(port_args()));
  EXPECT_PROMPT(client, "サーバと通信中です.しばらくお待ちください.", 20s, 0);
  EXPECT_PROMPT(client, probe_found(ports[0]), 20s, 0);
  json e;
  EXPECT_TRUE(
      client.wait_for_dump([](const json& d) { return visible(d, "connectButton_mc"); }, 10s, e));
  EXPECT_FALSE(visible(e, "window_fast"));
  EXPECT_EQ(client.quit(), 0);
}

// 3. Automatic broadcast mode: on air after start-up without a press.
TEST_F(EndToEnd, AutomaticBroadcastModeIsOnAirWithoutAPress) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "auto");
  remember_sign_in(client, *server, {{"broadcastautomode", "1"}});
  const std::size_t at = server->mark();
  ASSERT_TRUE(client.start(port_args()));
  ASSERT_PROMPT(client, on_air, 60s, 0);
  EXPECT_TRUE(server->wait_for("publish: ", 10s, at)) << server->log();
  EXPECT_EQ(client.log().find("click doPublish_mc"), std::string::npos);
  EXPECT_EQ(client.quit(), 0);
}

int rounds() {
  const char* text = std::getenv("VEXA_E2E_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

// 4. The media server dies during a broadcast and comes back 10 s later on the same ports and
// configuration: the broadcast resumes by itself, round after round.
TEST_F(EndToEnd, LostMediaServerDuringABroadcastResumesByItself) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "lost");
  remember_sign_in(client, *server, {{"broadcastautomode", "1"}});
  ASSERT_TRUE(client.start(port_args()));
  ASSERT_PROMPT(client, on_air, 60s, 0);
  const int n = rounds();
  for (int round = 1; round <= n; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(n));
    const auto started = std::chrono::steady_clock::now();
    const std::size_t mark = client.mark();
    server->kill();
    ASSERT_PROMPT(client, reconnecting, 15s, mark);
    std::this_thread::sleep_for(10s);
    const std::size_t at = server->mark();
    ASSERT_TRUE(server->start()) << server->log();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_PROMPT(client, on_air, 90s, mark);
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(server->wait_for("publish: ", 10s, at)) << server->log();
    // scripts/reconnect-rounds.sh reads these lines.
    const auto ms = [](auto d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << "round " << round << ": on air again " << ms(back - started)
              << " ms after the kill, " << ms(back - restarted) << " ms after the restart\n";
  }
  EXPECT_EQ(client.quit(), 0);
}

// 5. The web service is down while the client signs in again: the 30 s retry brings it back.
TEST_F(EndToEnd, WebServiceDownDuringTheSignInAgainIsRetriedEvery30Seconds) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "retry");
  remember_sign_in(client, *server, {{"broadcastautomode", "1"}});
  ASSERT_TRUE(client.start(port_args()));
  ASSERT_PROMPT(client, on_air, 60s, 0);
  const std::size_t mark = client.mark();
  server->kill();
  ASSERT_PROMPT(client, reconnecting, 15s, mark);
  ASSERT_PROMPT(client, web_down, 15s, mark);
  const auto failed_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(server->start()) << server->log();
  // Nothing comes back before the retry is due.
  EXPECT_FALSE(client.wait_for_prompt(on_air, 20s, mark));
  ASSERT_PROMPT(client, on_air, 45s, mark);
  const auto back_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - failed_at)
                           .count();
  EXPECT_GE(back_ms, 29000);
  std::cout << "on air again " << back_ms << " ms after the failed sign-in\n";
  EXPECT_EQ(client.quit(), 0);
}

class AssistEndToEnd : public EndToEnd {
  std::vector<std::string> needs() const override {
    return {"connectButton_mc", "doPublish_mc", "remote_stop_move/Right", "remote_text_s/sendbt"};
  }
};

// 6. Two clients on one channel: each plays the other; the instructor's arrow, text and
// pointer reach the field user.
TEST_F(AssistEndToEnd, TwoClientsPairAndTheInstructorSteersWithArrowsAndTexts) {
  json cfg = config();
  cfg["accounts"].push_back({{"user", "bob"},
                             {"password", "pw-bob-1"},
                             {"account_key", "KEYBOB"},
                             {"titles", {{{"l_title", "指導"}, {"s_name", "bob_live"}}}}});
  Devserver server(dir->path(), VEXA_DEVSERVER, cfg, ports);
  ASSERT_TRUE(server.start()) << server.log();
  Client field(dir->path(), VEXA_CLIENT, "field"),
      instructor(dir->path(), VEXA_CLIENT, "instructor");
  for (auto* c : {&field, &instructor}) {
    fs::create_directories(c->record_path().parent_path());
    std::ofstream(c->record_path()) << json{
        {"remote_type_data", "1"},
        {"grass_type_data", "0"},
        {"broadcastautomode", "1"},
        {"cameradevice", 0}}.dump();
  }
  const auto args = [&](const std::string& user) {
    std::vector<std::string> a = {"--server", server.address(), "--user", user, "--password-stdin"};
    const auto extra = port_args();
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  ASSERT_TRUE(field.start(args("alice"), std::string(password) + "\n"));
  ASSERT_TRUE(instructor.start(args("bob"), "pw-bob-1\n"));
  EXPECT_PROMPT(field, "bob_ch01のストリームに接続できました.", 90s, 0);
  EXPECT_PROMPT(instructor, "alice_ch01のストリームに接続できました.", 30s, 0);

  // The instructor's controls show once the return video is taken full screen.
  instructor.send("0 over remotemoni_mat\n0 click remote_video_fps_bft_view/fullscreen_bt\n");
  json i0;
  EXPECT_TRUE(instructor.wait_for_dump([](const json& e) { return visible(e, "remote_stop_move"); },
                                       10s, i0));
  instructor.send("0 click remote_stop_move/Right\n");
  json f;
  EXPECT_TRUE(field.wait_for_dump(
      [](const json& e) { return visible(e, "Arrow_mc/stop_right_enter"); }, 10s, f));
  const std::string words = "左の扉を開けてください";
  instructor.send("0 click remote_text_mc\n0 text remote_text_s/remote_text_s_input " + words +
                  "\n0 click remote_text_s/sendbt\n");
  EXPECT_PROMPT(field, words, 10s, 0);

  EXPECT_EQ(instructor.quit(), 0);
  EXPECT_EQ(field.quit(), 0);
}

// 7. An MP4 title goes out as its "_flv" stream through the transcoder and is monitored under
// its plain name.
TEST_F(EndToEnd, Mp4TitleGoesThroughTheTranscoderAndIsMonitoredUnderItsPlainName) {
  auto server = start_server(true);
  Client client(dir->path(), VEXA_CLIENT, "mp4");
  remember_sign_in(client, *server, {{"publishName_list_data", "alice_mp4"}});
  // The installation names the monitor key the devserver was given.
  std::ofstream(client.record_path().parent_path() / "install.json")
      << json{{"monitor_key", monitor_key}}.dump();
  ASSERT_TRUE(client.start(port_args()));
  ASSERT_PROMPT(client, probe_found(ports[0]), 20s, 0);
  client.send("0 click connectButton_mc\n");
  ASSERT_PROMPT(client, ready, 30s, 0);
  // Connecting chose H.264 (only transrated); Sorenson makes the transcoder convert the picture.
  client.send(
      "0 click setup_mc\n0 click window3/syousai_mode\n0 change window3/video_codec 0\n0 click "
      "window3/doSeting\n");
  const std::size_t at = server->mark();
  client.send("0 click doPublish_mc\n");
  EXPECT_TRUE(server->wait_for(
      "publish: rtmp://127.0.0.1:" + std::to_string(ports[0]) + "/live_receiver/alice_mp4_flv", 15s,
      at))
      << server->log();
  EXPECT_PROMPT(client, on_air + " Transcodeを開始しました.\\nモニター受信および視聴が可能です.",
                120s, 0);
  // The transcoder's output under the plain name, then the monitor plays that name.
  const std::string media = "rtmp://127.0.0.1:" + std::to_string(ports[0]);
  EXPECT_TRUE(server->wait_for(
      "transcode: " + media + "/live/alice_mp4_flv " + media + "/live_receiver/alice_mp4", 30s, at))
      << server->log();
  const std::size_t play_at = server->mark();
  client.send("0 click doSubscribe_mc\n");
  EXPECT_TRUE(server->wait_for("play: ", 15s, play_at)) << server->log();
  EXPECT_TRUE(server->wait_for("alice_mp4", 1s, play_at)) << server->log();
  EXPECT_EQ(client.log().find("alice_mp4_flv", client.log().find("play: ")), std::string::npos);
  EXPECT_EQ(client.quit(), 0);
}

// 8. The speed test over a real connection: loopback is a fast line, so the five uploads give
// "高", which picks the high presets of the first family (video 3, audio 2), and the capture
// configuration stores them before the publish button becomes usable.
TEST_F(EndToEnd, SpeedTestOverLoopbackSaysHighAndPicksTheHighPresets) {
  auto server = start_server();
  Client client(dir->path(), VEXA_CLIENT, "speed");
  ASSERT_NO_FATAL_FAILURE(connect_typed_sign_in(client, *server));

  const auto text = [](const json& d, const std::string& path) {
    return d.contains(path) ? d[path].value("text", "") : std::string("<no " + path + ">");
  };
  const auto emphasized = [](const json& d, const std::string& path) {
    return d.contains(path) && d[path].value("emphasized", false);
  };
  // The first upload waits a second after joining, so the window shows its progress first.
  const std::vector<std::string> bars = {"□□□□□", "■□□□□", "■■□□□", "■■■□□", "■■■■□"};
  json e;
  EXPECT_TRUE(client.wait_for_dump(
      [&](const json& d) {
        return visible(d, "speed_mat_mc") &&
               std::count(bars.begin(), bars.end(), text(d, "speed_mat_mc/progres_txt"));
      },
      10s, e))
      << text(e, "speed_mat_mc/progres_txt");

  ASSERT_PROMPT(client, ready, 30s, 0);
  e = client.dump();
  EXPECT_FALSE(visible(e, "speed_mat_mc"));
  EXPECT_EQ(text(e, "speed_mat_mc/progres_txt"), "■■■■■");
  EXPECT_EQ(text(e, "speed_mat_mc/hante_txt"), "高");
  const std::string average = text(e, "speed_mat_mc/ave_txt");
  const bool whole =
      !average.empty() && average.find_first_not_of("0123456789") == std::string::npos;
  EXPECT_TRUE(whole && std::stoll(average) > 750) << average;
  for (int i = 1; i <= 6; ++i) {
    const std::string button = "window3/video_preset" + std::to_string(i);
    EXPECT_EQ(emphasized(e, button), i == 3) << button;
  }
  EXPECT_FALSE(emphasized(e, "window3/audio_preset1"));
  EXPECT_TRUE(emphasized(e, "window3/audio_preset2"));
  EXPECT_EQ(element_state(e, el::doPublish_mc), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(element_state(e, el::setup_mc), el::setup_mc.active.name);
  json record;
  EXPECT_TRUE(wait_until(
      [&] {
        record = client.record();
        return record.value("preset_number", "") == "NO3" &&
               record.value("preset_number_Audio", "") == "NO2";
      },
      5s))
      << record.dump();
  EXPECT_EQ(client.quit(), 0);
}

}  // namespace
}  // namespace vexa::test::e2e
