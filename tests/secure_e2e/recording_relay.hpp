#pragma once
// A capture of loopback traffic without a packet sniffer: a TCP relay on a free loopback port
// that forwards every connection to an upstream port and keeps each byte that passes, in both
// directions. Its own threads, so the test may block while a client process talks through it.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa::test {

class RecordingRelay {
 public:
  explicit RecordingRelay(int upstream_port);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  int port() const { return port_; }
  std::string from_clients() const;
  std::string from_server() const;
  int connections() const { return connections_; }

 private:
  void accept_loop();
  void pipe(int client, int upstream);

  int upstream_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string from_clients_, from_server_;
  std::thread acceptor_;
  std::vector<std::thread> pipes_;
};

}  // namespace vexa::test
