// Where library output and the client's own lines land once the library log is in place.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/library_log.hpp"
#include "app/terminal.hpp"

namespace vexa::app {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LibraryLog, LibrariesPrintingToStderrReachTheLogAndTheClientsLinesTheTerminal) {
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "vexa-library-log-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(folder_template.data()));
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path terminal_path = folder / "terminal";
  const std::filesystem::path log_path = folder / "state" / "library.log";

  // In a child: descriptor 2 and the C streams are the whole process's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int tty = ::open(terminal_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (tty < 0 || ::dup2(tty, STDERR_FILENO) < 0) ::_exit(2);
    ::close(tty);
    if (!send_library_output_to_log(log_path.string())) ::_exit(3);
    // What a C library prints (speex's echo canceller warns this way), and a child process.
    std::fputs("warning: through the C stream\n", stderr);
    std::fflush(stderr);
    const std::string raw = "through the descriptor\n";
    if (::write(STDERR_FILENO, raw.data(), raw.size()) < 0) ::_exit(4);
    std::fputs("vexa-encoder: the client's own line\n", terminal());
    std::fflush(terminal());
    ::_exit(0);
  }
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(file_text(terminal_path), "vexa-encoder: the client's own line\n");
  EXPECT_EQ(file_text(log_path), "warning: through the C stream\nthrough the descriptor\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa::app
