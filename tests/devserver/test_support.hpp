#pragma once
// Helpers for the devserver tests: a devserver running in its own thread on free loopback
// ports, a raw HTTP client on plain sockets, and child processes with bounded waits.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devserver/config/config.hpp"

namespace devserver::test {

/// A demo configuration with fixed secrets and extra accounts for the refusal cases, on
/// port 0 everywhere.
Config test_config();

/// Runs a DevServer in a thread with its own event loop; stops it on destruction.
class ServerThread {
 public:
  explicit ServerThread(Config config);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  /// The configuration in use, ports filled in.
  const Config& config() const { return config_; }
  int web_port() const { return config_.web_port; }
  int media_port(std::size_t i = 0) const { return config_.rtmp_ports.at(i); }
  std::vector<std::string> log_lines() const;
  /// Stops the server (its last log lines stay readable).
  void stop();
  /// Waits until a log line starts with `prefix` (or equals it); true when one came in time.
  bool wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout,
                     bool exact = false) const;

 private:
  class Thread;
  Config config_;
  std::unique_ptr<Thread> thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// Signs a test account in on the server's web port and returns the application name of
/// the reply (empty when the sign-in failed).
std::string sign_in_app(const ServerThread& server, const std::string& user);
/// The receiving application of a publishing one, as the client derives it.
std::string receiving_app(const std::string& app);
/// A stream name that carries a key in its query ("name?key=KEY").
std::string with_key(const std::string& stream, const std::string& key);

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  ///< lower-case names
  std::string body;
};

/// A blocking loopback TCP connection with a receive timeout.
class RawConnection {
 public:
  /// From `source`, another loopback address where a test plays a second peer.
  explicit RawConnection(int port, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                         const char* source = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  /// Reads one HTTP response; nullopt on close, timeout or a malformed reply.
  std::optional<HttpReply> read_reply();
  /// True when the peer closes the connection (reads until EOF or timeout).
  bool closed_by_peer();
  /// True when bytes of a reply have arrived, without waiting.
  bool reply_ready();

 private:
  bool fill();
  int fd_ = -1;
  std::string buffer_;
};

/// One request on a fresh connection.
std::optional<HttpReply> http_get(int port, const std::string& target);
std::optional<HttpReply> http_post(int port, const std::string& target, const std::string& form);

/// A blocking TCP socket connected to 127.0.0.1:port, or -1.
int connect_loopback(int port, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     const char* source = "127.0.0.1");

/// A free loopback TCP port (bound and released).
int free_port();

/// A child process with its standard output captured line by line.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  /// Next stdout line, or nullopt at EOF or timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  /// Reads lines until one starts with `prefix`.
  std::optional<std::string> wait_for_line(const std::string& prefix,
                                           std::chrono::milliseconds timeout);
  void signal(int sig);
  /// Exit status (WEXITSTATUS, or 128 + signal), or nullopt when it did not end in time; reads
  /// its output meanwhile.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string all_output() const { return output_; }

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  std::string output_;
  bool exited_ = false;
};

/// Runs a command to completion with a bound (killed after `timeout`); returns its exit code
/// (or -1) and fills `output` with stdout and stderr.
int run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                std::string* output = nullptr);

/// True when `program` is found on PATH.
bool have_program(const std::string& program);

/// Encoder options of a test publication: H.264 with a key frame a second, and AAC.
extern const std::vector<std::string> h264_aac;

/// ffmpeg publishing a test picture (320x240, 15 fps) and tone for `seconds` at real time.
std::unique_ptr<ChildProcess> publish_test_signal(const std::string& url, int seconds,
                                                  const std::vector<std::string>& codecs);

}  // namespace devserver::test
