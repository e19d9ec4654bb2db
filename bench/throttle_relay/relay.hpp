#pragma once
// A TCP relay for measurements on this machine: it accepts on a loopback address, connects each
// client to a loopback target and passes the bytes both ways, holding the client-to-target
// direction (the uplink) to a rate in kbit/s. Single-threaded over poll(); every buffer, the
// number of sessions and the run time are bounded.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vexa::relay {

struct Endpoint {
  std::string host = "127.0.0.1";
  int port = 0;
};

// From `at_s` seconds after the relay started, the uplink is held to `kbps` (0: unlimited).
struct RateStep {
  double at_s = 0;
  double kbps = 0;
};

struct Options {
  Endpoint listen;  // port 0: the system picks one (see Relay::port())
  Endpoint target;
  double up_kbps = 0;              // 0: unlimited
  std::vector<RateStep> up_steps;  // later changes of up_kbps, in time order; open sessions follow
  double down_kbps = 0;            // 0: unlimited
  int max_sessions = 16;
  std::size_t buffer_bytes = 256 * 1024;  // per direction; a full buffer stops reading
  // Receive buffer of the accepted sockets (0: the system's, which grows to megabytes). Small,
  // the relay holds about as much as a line's queue and the sender's own socket fills.
  int client_receive_buffer_bytes = 0;
  double max_run_s = 0;        // 0: until stopped
  std::FILE* trace = nullptr;  // when set: "SECONDS up|down in|out BYTES" per read and send
};

// The uplink rate in force `elapsed_s` seconds after the start.
double scheduled_up_kbps(const Options& options, double elapsed_s);

// "host:port" of a loopback address ("127.x.y.z", "::1", "[::1]:port", "localhost"); none
// otherwise.
std::optional<Endpoint> parse_loopback_endpoint(const std::string& text);
bool is_loopback_host(const std::string& host);

class Relay {
 public:
  explicit Relay(Options options);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Binds and listens; false with error() set when that fails or an address is not loopback.
  bool open();
  int port() const { return port_; }
  const std::string& error() const { return error_; }

  // Relays until stop() (from any thread or a signal handler), or max_run_s has passed.
  void run();
  void stop() { stop_.store(true); }

  // Counters, for the report.
  std::uint64_t sessions_accepted() const { return accepted_; }
  std::uint64_t bytes_up() const { return bytes_up_; }
  std::uint64_t bytes_down() const { return bytes_down_; }

 private:
  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::uint64_t accepted_ = 0;
  std::uint64_t bytes_up_ = 0;
  std::uint64_t bytes_down_ = 0;
};

}  // namespace vexa::relay
