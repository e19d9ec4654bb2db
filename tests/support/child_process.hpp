#pragma once
// Programs the end-to-end tests start (the devserver, the client): spawned with their output in
// a file, killed and reaped at the latest when the handle goes. Loopback ports for them.

#include <sys/types.h>

#include <optional>
#include <string>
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
  // reads `input` (then its end) when given, else nothing.
  bool start(const std::vector<std::string>& argv, const std::string& output_path,
             const std::optional<std::string>& input = std::nullopt);
  void signal(int sig);
  // Reaps the child if it ended; true while it runs.
  bool running();
  // Kills it (SIGKILL) and reaps it; nothing when it is not running.
  void kill_now();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace vexa::test
