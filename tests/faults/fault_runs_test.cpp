// The headless client through the fault relay against the devserver: a clean control run signs
// in, connects and measures the line, and each seeded run ends in a state the client defines,
// without a crash or a hang. VEXA_FAULT_SEEDS and VEXA_FAULT_FIRST_SEED change the seeds
// (scripts/faults.sh runs 200).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fault_session.hpp"

namespace vexa::faults {
namespace {

namespace fs = std::filesystem;

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class FaultRunsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::temp_directory_path() / ("vexa-fault-runs-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    server_ = new DevserverProcess;
    std::string error;
    if (!server_->start(VEXA_DEVSERVER, *dir_, error)) start_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*dir_);
    delete dir_;
    delete start_error_;
  }
  void SetUp() override {
    if (start_error_) GTEST_FAIL() << *start_error_;
  }
  SessionSettings settings(const std::string& name) const {
    return {.client = VEXA_CLIENT,
            .web_port = server_->web_port(),
            .media_ports = server_->media_ports(),
            .dir = *dir_ / name};
  }
  static std::string story(const SessionOutcome& o) {
    std::string s =
        "end state " + end_state(o) + ", final prompt \"" + o.final_prompt + "\"\nrelay:";
    for (const auto& l : o.relay_log) s += "\n  " + l;
    return s + "\nstderr: " + o.stderr_tail;
  }

  static inline fs::path* dir_ = nullptr;
  static inline DevserverProcess* server_ = nullptr;
  static inline std::string* start_error_ = nullptr;
};

TEST_F(FaultRunsTest, WithoutFaultsTheClientSignsInConnectsAndMeasuresTheLine) {
  SessionSettings s = settings("control");
  s.faults = false;
  s.run_s = 6;
  const SessionOutcome o = run_session(s, 0);
  EXPECT_EQ(judge(o), "") << story(o);
  EXPECT_EQ(end_state(o), "ready") << story(o);
  ASSERT_EQ(o.prompts.size(), 6u) << story(o);
  EXPECT_EQ(o.prompts[0], "サーバと通信中です.しばらくお待ちください.");
  EXPECT_EQ(o.prompts[1], "認証処理を開始しました.");
  // Found on the first step: the direct scheme on the first port.
  EXPECT_TRUE(o.prompts[2].starts_with("システムは,正常です.（プロトコル:rtmp　ポート番号:"))
      << o.prompts[2];
  EXPECT_EQ(o.prompts[3], "システムから切断しました.接続をタッチして再接続してください.");
  EXPECT_EQ(o.prompts[4], "回線スピードの測定中です.");
  EXPECT_EQ(o.prompts[5], "タイトル名を選択し,放送開始ボタンで本放送が始まります.");
  EXPECT_TRUE(o.titles);
  EXPECT_TRUE(o.assist);
  EXPECT_TRUE(o.connected);
}

TEST_F(FaultRunsTest, SeededFaultRunsEndInDefinedStates) {
  const std::size_t first = env_number("VEXA_FAULT_FIRST_SEED", 1);
  const std::size_t count = env_number("VEXA_FAULT_SEEDS", 20);
  const auto outcomes = run_sessions(settings("seeded"), first, count, 4);
  for (const SessionOutcome& o : outcomes) {
    EXPECT_EQ(judge(o), "") << "seed " << o.seed << ": " << story(o);
  }
  EXPECT_TRUE(server_->alive()) << "the devserver did not survive the faults";
}

}  // namespace
}  // namespace vexa::faults
