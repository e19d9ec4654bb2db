#pragma once
// A child process for the end-to-end tests: standard input from a text, output to a log file,
// killed and reaped when the object goes (a test never leaves one behind).

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexa::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is the program's path. stdin_text is all the child reads on standard input.
  bool start(const std::vector<std::string>& argv, const std::string& log_path, const std::string& stdin_text = "",
             const std::map<std::string, std::string>& extra_env = {});
  // The exit status once it has ended within `timeout`; none otherwise (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 20 ms until it holds or `timeout` passes; the last answer.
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
