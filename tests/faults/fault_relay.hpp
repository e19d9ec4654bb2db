#pragma once
// A TCP relay on loopback that puts itself between a client and its servers and does to each
// connection what the session seed plans (fault_plan.hpp): cuts, resets, stalls, delays,
// trickles and corrupts bytes. One thread, non-blocking sockets, poll.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_plan.hpp"

namespace vexa::faults {

struct Route {
  std::string listen_host = "127.0.0.1";
  int listen_port = 0;  // 0 picks a free one
  std::string target_host = "127.0.0.1";
  int target_port = 0;
  std::uint64_t max_offset = 2048;  // faults strike below this byte of a direction
};

// Decides the fault of each accepted connection (accept order from 0, and its route).
using Planner = std::function<Fault(std::size_t index, const Route& route)>;
// The faults of plan_fault for a session seed; faults false gives a plain relay (control runs).
Planner seeded_planner(std::uint64_t seed, bool faults = true);

class FaultRelay {
 public:
  FaultRelay(std::vector<Route> routes, Planner planner);
  ~FaultRelay();
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  // Binds every route and starts the relay thread; false with a reason when a bind fails.
  bool start(std::string& error);
  void stop();
  int port(std::size_t route) const { return ports_.at(route); }

  // One line per connection, with the bytes each way (to the server / to the client):
  // "#0 route 0: cut to_client at 120 [struck] (310/120 bytes)".
  std::vector<std::string> log() const;

 private:
  struct Connection;
  void run();
  void accept_on(std::size_t route);
  void note(const std::string& line);

  std::vector<Route> routes_;
  Planner planner_;
  std::vector<int> listen_fds_;
  std::vector<int> ports_;
  std::size_t accepted_ = 0;
  std::vector<Connection*> connections_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace vexa::faults
