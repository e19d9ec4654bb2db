/*
 * Spawns one program with its standard input fed from a pipe and its output sent to a log file,
 * then polls for its end. pid_ carries the state between calls: positive while a child is still to
 * be reaped, -1 otherwise, so running() and wait() reset it once they have reaped.
 */
#include "tests/assist_e2e/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexa::test {

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& log_path,
                         const std::string& stdin_text, const std::map<std::string, std::string>& extra_env) {
  int input[2];
  if (::pipe(input) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // The child must not keep the write end itself, or its reads would never reach end of file.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  std::vector<std::string> args = argv, env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [key, value] : extra_env) env.push_back(key + "=" + value);
  // Pointers are taken only once both string vectors are full, since growth could move the
  // strings.
  std::vector<char*> arg_ptrs, env_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  const bool spawned = posix_spawn(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned && !stdin_text.empty()) {
    [[maybe_unused]] auto n = ::write(input[1], stdin_text.data(), stdin_text.size());
  }
  ::close(input[1]);
  if (!spawned) pid_ = -1;
  return spawned;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  // A successful poll reaps the child and drops its status, so a later wait() returns none.
  if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  bool ended = false;
  wait_until([&] { return ended = ended || ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
  }
  pid_ = -1;
  // Death by a signal maps to 128 plus its number, as in a shell: SIGABRT (6) gives 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vexa::test
