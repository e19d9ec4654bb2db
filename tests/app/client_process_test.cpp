// The client executable itself, headless: start-up to the signed-out look, scripts, the dump,
// an unreadable settings record, and ending on a signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "ui/element_names.hpp"

// Handed to posix_spawn so that the client runs with the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status is the raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS; -1 remains
// when the client could not be spawned.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Starts the real executable in a temporary directory of its own per test. The settings record
// lies there too, so tests neither meet each other's settings nor touch those of the user.
struct ClientTest : ::testing::Test {
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vexa-client-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the string must be writable and dir
    // is taken from it only afterwards.
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;

  std::string file(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is handed out.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  // A file that cannot be opened reads as empty text, without an error.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs the client with args; when term_after_ms is given, sends SIGTERM that long after the
  // client has shown its first status line (loading the binary alone can take longer under
  // load). Bounded at 20 s.
  Outcome run(std::vector<std::string> args, int term_after_ms = -1) {
    // The path of the executable goes first, as argv[0] and as the program to spawn.
    args.insert(args.begin(), VEXA_CLIENT);
    args.push_back("--record");
    args.push_back((dir / "record.json").string());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change any more from here on.
    // The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input: the client cannot wait for a terminal, and --password-stdin meets
    // the end of input at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    // Files instead of pipes, so that the client cannot block on a full pipe and its output can be
    // read while it runs. O_TRUNC clears what an earlier run in the same test left.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    const auto start = std::chrono::steady_clock::now();
    bool termed = false;
    int status = 0;
    // With WNOHANG, 0 means still running; the pid once it has ended, or -1 on an error, leaves
    // the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
      // The time counts from the spawn, and the signal also waits for "prompt:" in the output, so
      // the later of the two decides. The flag keeps it to a single signal.
      if (term_after_ms >= 0 && !termed && ms >= term_after_ms &&
          slurp(out).find("prompt:") != std::string::npos) {
        kill(pid, SIGTERM);
        termed = true;
      }
      if (ms > 20000) {
        // SIGKILL cannot be caught, so the blocking waitpid after it returns and leaves no zombie.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "client did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = status;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
};

TEST_F(ClientTest, ReachesTheSignedOutLookAndDumpsItAtExit) {
  const auto script = file("s.txt", "0.05 quit\n");
  const auto dump = (dir / "dump.json").string();
  Outcome r = run({"--headless", "--script", script, "--dump", dump});
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  auto doc = nlohmann::json::parse(slurp(dump));
  const auto& e = doc["elements"];
  EXPECT_EQ(e["doPublish_mc"]["state"].get<std::string>(),
            vexa::el::doPublish_mc.broadcast_passive.name);
  for (const char* hidden :
       {"window3", "connectButton_mc", "setup_bt_mc", "error_msg", "videoCamera"}) {
    EXPECT_EQ(e[hidden]["visible"], false) << hidden;
  }
  EXPECT_EQ(e["title_info"]["text"], "タイトル名(LIVE対応分)");
  EXPECT_FALSE(fs::exists(dir / "record.json"));  // nothing was written, so nothing is created
}

TEST_F(ClientTest, ABadScriptStopsBeforeTheClientStarts) {
  // The first line is good and only the second is wrong, so exit code 2 shows that the whole
  // script is checked before any of it runs. Script lines count from 1.
  const auto script = file("s.txt", "0 click connectButton_mc\n1 click no_such_button\n");
  Outcome r = run({"--headless", "--script", script});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_NE(r.err.find("line 2: no element \"no_such_button\" in the layout"), std::string::npos)
      << r.err;
}

TEST_F(ClientTest, ScriptInputThatCannotBeReachedIsReported) {
  // The button is in the layout but hidden while signed out. The script therefore passes the check
  // at the start, and the miss is only reported when the line runs; the exit code stays 0.
  const auto script = file("s.txt", "0.05 click setup_bt_mc\n0.1 quit\n");
  Outcome r = run({"--headless", "--script", script});
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_NE(r.err.find("script line 1: setup_bt_mc is not reachable"), std::string::npos) << r.err;
}

// The client's own lines stay on the terminal; what Qt says (here its plug-in loader, made
// talkative) goes to the debug log, which is the user's alone.
TEST_F(ClientTest, WhatTheLibrariesSayGoesToTheDebugLogNotTheTerminal) {
  const auto script = file("s.txt", "0.05 click setup_bt_mc\n0.1 quit\n");
  setenv("XDG_STATE_HOME", dir.c_str(), 1);
  setenv("QT_LOGGING_RULES", "qt.core.plugin.*.debug=true", 1);
  Outcome r = run({"--headless", "--script", script});
  unsetenv("QT_LOGGING_RULES");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_NE(r.err.find("vexa-encoder: script line 1: setup_bt_mc is not reachable"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("qt.core"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("qt.core"), std::string::npos) << r.out;
  const fs::path log = dir / "vexa-encoder" / "library.log";
  EXPECT_NE(slurp(log).find("qt.core.plugin"), std::string::npos) << slurp(log);
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ClientTest, AnUnreadableRecordIsMovedAsideAndTheClientStarts) {
  // The same path that run() passes with --record.
  file("record.json", "{ not json");
  const auto script = file("s.txt", "0 quit\n");
  Outcome r = run({"--headless", "--script", script});
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  EXPECT_NE(r.err.find("the settings record was unreadable"), std::string::npos) << r.err;
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 tests for a prefix; what follows the dash is left open.
    if (entry.path().filename().string().rfind("record.json.unreadable-", 0) == 0) {
      ++aside;
      // The old content must survive under the new name, so that the settings can still be
      // recovered by hand.
      EXPECT_EQ(slurp(entry.path()), "{ not json");
    }
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(ClientTest, EndsCleanlyOnSigterm) {
  const auto dump = (dir / "dump.json").string();
  // No script is given, so nothing but the signal ends this run.
  Outcome r = run({"--headless", "--dump", dump}, 300);
  // A signal that the client handles ends in a normal exit; its default action would make
  // WIFEXITED false and leave no dump.
  ASSERT_TRUE(WIFEXITED(r.status)) << "killed by a signal instead of ending";
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_TRUE(fs::exists(dump));
}

TEST_F(ClientTest, CommandsFromAPipeRunWhileTheClientRunsAndDumpOnRequest) {
  const auto fifo = (dir / "commands").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing from here on, so the lines wait in the pipe until the client reads.
  const int pipe_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_fd, 0);
  const auto dump = dir / "dump.json";
  std::vector<std::string> args = {
      VEXA_CLIENT, "--headless",  "--commands", fifo,
      "--dump",    dump.string(), "--record",   (dir / "record.json").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The usual umask, under which a plain new file is readable by everyone.
  const mode_t umask_before = umask(022);
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  umask(umask_before);
  const auto send = [&](const std::string& line) {
    ASSERT_EQ(write(pipe_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };

  // The state now, as the client dumps it on request.
  const auto dumped = [&] {
    fs::remove(dump);
    send("0 dump\n");
    EXPECT_TRUE(wait_for([&] { return fs::exists(dump); })) << "no dump while running";
    return nlohmann::json::parse(slurp(dump))["elements"];
  };
  // The login window comes once the settings store has been read.
  ASSERT_TRUE(wait_for([&] { return dumped()["window_fast"]["visible"] == true; }));
  send("0 text window_fast/userId 山田\n");
  EXPECT_EQ(dumped()["window_fast/userId"]["text"], "山田");
  // A typed password is masked in the dump, one mark a character, as the field draws it.
  send("0 text window_fast/Passwordtext s3cret-ひみつ\n");
  EXPECT_EQ(dumped()["window_fast/Passwordtext"]["text"], "●●●●●●●●●●");
  EXPECT_EQ(slurp(dump).find("s3cret"), std::string::npos);
  // The dump is the user's alone, and no half-written file is left beside it.
  EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "dump.json" || name.rfind("dump.json", 0) != 0) << name;
  }
  send("0 bogus\n0 quit\n");  // a bad line is reported and skipped
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(wait_for([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }))
      << "client did not end";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(pipe_fd);
}

// An option that is not known ends the client with code 2, the same code as a bad script.
TEST_F(ClientTest, RejectsUnknownOptions) {
  Outcome r = run({"--frobnicate"});
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos);
}

// Each early end and the end with an unwritable dump, with its exit code and what it says.
TEST_F(ClientTest, EndsWithTheExitCodeOfWhatStoppedIt) {
  const std::string quit = file("quit.txt", "0 quit\n");
  // Never created, so opening anything below it fails, for reading as for writing.
  const std::string absent = (dir / "absent").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string said;  // on standard error, or on standard output for the usage
  };
  // Code 2 stands for a start that was refused, 1 for a run that could not write its dump at the
  // end, and 0 for the usage text.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "usage: vexa-encoder"},
      {{"--headless", "--server", "127.0.0.1:9", "--user", "u", "--password-stdin"},
       2,
       "--password-stdin: no password on standard input"},
      {{"--headless", "--script", absent}, 2, "cannot read script " + absent},
      {{"--headless", "--commands", absent + "/pipe"},
       2,
       "cannot open the command pipe " + absent + "/pipe"},
      {{"--headless", "--script", quit, "--dump", absent + "/dump.json"},
       1,
       "cannot write " + absent + "/dump.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // run() takes its arguments by value, so the --record it appends does not end up in the case.
    Outcome r = run(c.args);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), c.exit_code) << r.err;
    // The two outputs are joined, so a case need not say on which of them its text appears.
    EXPECT_NE((r.err + r.out).find(c.said), std::string::npos) << r.err << r.out;
  }
}

}  // namespace
