/*
 * Spawns programs with redirected streams, signals and reaps them, and probes loopback ports. The
 * methods share pid_, which is positive from a successful start until the child is reaped. Each
 * path that reaps sets it back to -1, so no later signal can hit a process that was given the same
 * number. An exit code can be collected once only: after running() has reaped the child, wait()
 * returns nullopt.
 */
#include "tests/support/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace vexa::test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. A failure at
// any step gives 0.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool port_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const sockaddr_in address = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A file that can't be opened reads as an empty string.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

ChildProcess::~ChildProcess() { kill_now(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& output_path,
                         const std::optional<std::string>& input,
                         const std::map<std::string, std::string>& extra_env) {
  // One handle holds one child: a child that has ended but is not yet reaped still blocks a new
  // start.
  if (argv.empty() || pid_ > 0) return false;
  std::vector<std::string> args = argv, env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited entries that extra_env replaces are left out, so no key appears twice.
    if (!extra_env.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [key, value] : extra_env) env.push_back(key + "=" + value);
  std::vector<char*> arg_ptrs, env_ptrs;
  // These pointers reach into args and env, so neither vector may change before the spawn.
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  int in_pipe[2] = {-1, -1};
  if (input && ::pipe(in_pipe) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    // The child must not keep a write end of its own, or its standard input would never reach the
    // end.
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Actions run in order: descriptor 1 has to be the output file before 2 is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const bool spawned =
      ::posix_spawn(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    ::close(in_pipe[0]);
    if (spawned) {
      // Small texts (a password line) fit the pipe at once.
      [[maybe_unused]] auto n = ::write(in_pipe[1], input->data(), input->size());
    }
    ::close(in_pipe[1]);
  }
  // After a failed spawn the content of pid_ is unspecified, so it is reset.
  if (!spawned) pid_ = -1;
  return spawned;
}

bool ChildProcess::signal(int sig) { return running() && ::kill(pid_, sig) == 0; }

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  bool ended = false;
  // Once set, ended stays true, so a further call does not ask waitpid about a child already
  // reaped.
  wait_until([&] { return ended = ended || ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    kill_now();
    return std::nullopt;
  }
  pid_ = -1;
  // A normal exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::kill_now() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace vexa::test
