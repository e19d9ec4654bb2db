#pragma once
// Programs the end-to-end tests start (the devserver, the client): spawned with their output in
// a file, killed and reaped at the latest when the handle goes. Loopback ports for them.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexa::test {

// A loopback TCP port that was free a moment ago (bound to port 0, then released).
int free_loopback_port();
// Whether something accepts TCP connections on 127.0.0.1:port right now.
bool port_accepts(int port);

std::string read_text_file(const std::string& path);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // argv[0] is the program's path. Standard output and error go to output_path; standard input
  // reads `input` (then its end) when given, else nothing. extra_env adds to the test's
  // environment and replaces a variable of the same name.
  bool start(const std::vector<std::string>& argv, const std::string& output_path,
             const std::optional<std::string>& input = std::nullopt,
             const std::map<std::string, std::string>& extra_env = {});
  // Sends sig to the child (SIGKILL: a crash, SIGTERM: a clean stop); false when none runs.
  bool signal(int sig);
  // Reaps the child if it ended; true while it runs.
  bool running();
  // The exit status (128 + signal for a signal) once it has ended within timeout; none
  // otherwise, and it is then killed.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Kills it (SIGKILL) and reaps it; nothing when it is not running.
  void kill_now();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls done every 20 ms until it holds or timeout passes; the last answer.
template <class F>
bool wait_until(F done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace vexa::test
