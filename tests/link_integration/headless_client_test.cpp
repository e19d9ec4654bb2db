// The headless client executable against the devserver: sign-in, the probe's message, --connect,
// the speed test over the six joined objects, and the message 3000 ms after the server dies.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/link_integration/devserver_fixture.hpp"

namespace vexa::test {
namespace {

using Clock = std::chrono::steady_clock;

// The client is a separate process, so the tests know its state only from the lines it writes to
// client.out.
class HeadlessClient : public DevserverFixture {
 protected:
  // The file is read from the start on each call, so the result holds all texts so far, in order,
  // even while the client is running.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    std::istringstream in(read_text_file((dir / "client.out").string()));
    for (std::string line; std::getline(in, line);) {
      // 8 is the length of "prompt: ", so only the text itself is kept.
      if (line.rfind("prompt: ", 0) == 0) out.push_back(line.substr(8));
    }
    return out;
  }
  // Waits until the status line has shown `text` (bounded).
  bool wait_for_prompt(const std::string& text, int timeout_ms) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      // The whole history is searched, not just the newest text, so one that was quickly replaced
      // is still found. A text shown before the call also counts.
      for (const auto& p : prompts()) {
        if (p == text) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(HeadlessClient, ConnectsByItselfAndTellsOfTheLostServer3000MsLater) {
  const int first = free_loopback_port(), second = free_loopback_port();
  ASSERT_TRUE(start_devserver({first, second}));
  ChildProcess client;
  ASSERT_TRUE(client.start({VEXA_CLIENT, "--headless", "--record", (dir / "record.json").string(),
                            "--server", web_address(), "--user", kUser, "--password-stdin",
                            "--rtmp-ports", std::to_string(first) + "," + std::to_string(second),
                            "--connect", "--link", "vexaencoder://&tokench=1"},
                           (dir / "client.out").string(), std::string(kPassword) + "\n"));

  const std::string ready = "タイトル名を選択し,放送開始ボタンで本放送が始まります.";
  ASSERT_TRUE(wait_for_prompt(ready, 20000)) << read_text_file((dir / "client.out").string());
  // Taken before the kill, so the time the kill itself needs is part of the measured span.
  const auto killed = Clock::now();
  devserver.kill_now();
  const std::string lost = "配信サーバーと切断しました.接続ボタンで再開できます.";
  ASSERT_TRUE(wait_for_prompt(lost, 10000)) << read_text_file((dir / "client.out").string());
  const auto after_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  // The wait is 3000 ms of real time. The lower bound leaves 100 ms of slack, the upper one room
  // for a slow machine and the polling.
  EXPECT_GE(after_ms, 2900);
  EXPECT_LT(after_ms, 6000);

  const std::string closed = "システムから切断しました.接続をタッチして再接続してください.";
  // The closed text comes twice: once when the probe connection gives way to the real one, and
  // once when the server dies. The doubled backslash stands for a backslash and an n in the
  // output, which keeps each prompt on one line.
  EXPECT_EQ(prompts(), (std::vector<std::string>{
                           "サーバと通信中です.しばらくお待ちください.", "認証処理を開始しました.",
                           "システムは,正常です.（プロトコル:rtmp\u3000ポート番号:" +
                               std::to_string(first) + "）\\n接続ボタンを押してください.",
                           closed, "回線スピードの測定中です.", ready, closed, lost}));
  // The launch link chose channel 1: the connection carried the party tag, every object joined.
  const std::string app = "rtmp://127.0.0.1:" + std::to_string(first) + "/live_receiver";
  const std::string tag = std::string(kUser) + "_ch01";
  // The probe connects first, without a tag, shown as "-". The connection that follows carries the
  // user name and channel.
  EXPECT_EQ(log_lines("connect"), (std::vector<std::string>{app + " -", app + " " + tag}));
  EXPECT_EQ(log_lines("join").size(), 6u) << devserver_log();

  // The client outlives the lost server, so it is asked to end and given up to 10 seconds to do
  // so.
  client.signal(SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (client.running() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(client.running());
}

TEST_F(HeadlessClient, ThePortsComeFromTheInstallationFileBesideTheRecord) {
  const int first = free_loopback_port(), second = free_loopback_port();
  ASSERT_TRUE(start_devserver({second}));  // only the second port answers
  // Written before the client starts, in the folder that holds record.json. The silent port is
  // listed first, so the client has to pass over it to reach the one that answers. No ports are
  // given on the command line, so the number in the message can only come from this file.
  std::ofstream(dir / "install.json") << R"({"rtmp_ports": [)" << first << ", " << second << "]}";
  ChildProcess client;
  ASSERT_TRUE(client.start({VEXA_CLIENT, "--headless", "--record", (dir / "record.json").string(),
                            "--server", web_address(), "--user", kUser, "--password-stdin"},
                           (dir / "client.out").string(), std::string(kPassword) + "\n"));
  EXPECT_TRUE(wait_for_prompt("システムは,正常です.（プロトコル:rtmp\u3000ポート番号:" +
                                  std::to_string(second) + "）\\n接続ボタンを押してください.",
                              15000))
      << read_text_file((dir / "client.out").string());
}

}  // namespace
}  // namespace vexa::test
