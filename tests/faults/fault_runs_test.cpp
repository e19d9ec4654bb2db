// The headless client through the fault relay against the devserver: a clean control run signs
// in completely, and each seeded run ends in a state the client defines, without a crash or a
// hang. VEXA_FAULT_SEEDS and VEXA_FAULT_FIRST_SEED change the seeds (scripts/faults.sh runs 200).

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
    dir_ = new fs::path(fs::temp_directory_path() / ("vexa-fault-runs-" + std::to_string(::getpid())));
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
    return {.client = VEXA_CLIENT, .web_port = server_->web_port(), .dir = *dir_ / name};
  }
  static std::string story(const SessionOutcome& o) {
    std::string s = "end state " + end_state(o) + ", final prompt \"" + o.final_prompt + "\"\nrelay:";
    for (const auto& l : o.relay_log) s += "\n  " + l;
    return s + "\nstderr: " + o.stderr_tail;
  }

  static inline fs::path* dir_ = nullptr;
  static inline DevserverProcess* server_ = nullptr;
  static inline std::string* start_error_ = nullptr;
};

TEST_F(FaultRunsTest, WithoutFaultsTheClientSignsInAndRunsTheRoad) {
  SessionSettings s = settings("control");
  s.faults = false;
  s.run_s = 4;
  const SessionOutcome o = run_session(s, 0);
  EXPECT_EQ(judge(o), "") << story(o);
  EXPECT_EQ(end_state(o), "signed_in") << story(o);
  EXPECT_EQ(o.prompts, (std::vector<std::string>{"サーバと通信中です.しばらくお待ちください.", "認証処理を開始しました."}));
  EXPECT_TRUE(o.titles);
  EXPECT_TRUE(o.assist);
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
