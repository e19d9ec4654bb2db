// The desktop client with its window (on Qt's offscreen platform): a later start with a launch
// link hands the link to the client that runs and ends; the running client takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Spawned {
  pid_t pid = -1;
  fs::path out, err;
};

class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vexa-second-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
    fs::create_directory(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("XDG_RUNTIME_DIR=", 0) == 0 || kv.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
          kv.rfind("HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
          kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0) {
        continue;
      }
      env_.push_back(kv);
    }
    env_.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    env_.push_back("QT_QPA_PLATFORM=offscreen");
    env_.push_back("HOME=" + dir_.string());
    env_.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  Spawned spawn(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), VEXA_CLIENT);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    Spawned s;
    s.out = dir_ / (name + ".out");
    s.err = dir_ / (name + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (s.pid > 0) running_.push_back(s.pid);
    return s;
  }

  // Exit status, or -1 when it did not end within limit_ms (then it is killed).
  int wait(const Spawned& s, int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (::waitpid(s.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::erase(running_, s.pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The client that runs: started with its window, it takes links once it has written its first
  // output.
  void start_running(Spawned& first) {
    first = spawn("first", {"--window", "--synthetic-devices", "--record",
                            (dir_ / "a.json").string(), "--dump", (dir_ / "dump.json").string()});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for(
        [&] {
          return fs::exists(dir_ / "run" / "vexa-encoder.links") && !slurp(first.out).empty();
        },
        20000))
        << slurp(first.err);
  }

  // Ends the running client, which must end well; returns the server address its window showed.
  std::string end_running(Spawned& first) {
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(wait(first, 20000), 0) << slurp(first.err);
    auto doc = nlohmann::json::parse(slurp(dir_ / "dump.json"));
    const auto& text = doc["elements"]["window_fast/server_url"]["text"];
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  static bool wait_for(const std::function<bool()>& done, int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms))
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  fs::path dir_;
  std::vector<std::string> env_;
  std::vector<pid_t> running_;
};

TEST_F(SecondStartTest, ALaterStartHandsItsLinkToTheRunningClientAndEnds) {
  Spawned first;
  ASSERT_NO_FATAL_FAILURE(start_running(first));

  Spawned later = spawn("later", {"--window", "--record", (dir_ / "b.json").string(),
                                  "vexaencoder://&sname=https://web.example/&tokench=2"});
  EXPECT_EQ(wait(later, 20000), 0) << slurp(later.err);
  EXPECT_NE(slurp(later.err).find("the link went to the client that runs already"),
            std::string::npos);

  EXPECT_EQ(end_running(first), "https://web.example/");
}

// A start with a sign-in of its own is another client: it keeps its link (here it ends at once, as
// its standard input holds no password) and the running client never sees that link.
TEST_F(SecondStartTest, AStartWithItsOwnSignInKeepsItsLink) {
  Spawned first;
  ASSERT_NO_FATAL_FAILURE(start_running(first));

  Spawned own = spawn("own", {"--window", "--record", (dir_ / "b.json").string(), "--server",
                              "127.0.0.1:9", "--user", "someone", "--password-stdin",
                              "vexaencoder://&sname=https://web.example/&tokench=2"});
  EXPECT_EQ(wait(own, 20000), 2) << slurp(own.err);
  EXPECT_EQ(slurp(own.err).find("the link went to the client that runs already"), std::string::npos)
      << slurp(own.err);

  EXPECT_NE(end_running(first), "https://web.example/");
}

}  // namespace
