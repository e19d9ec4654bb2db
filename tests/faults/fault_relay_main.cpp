// The fault relay by itself, for trying a client or server by hand:
//   vexa-fault-relay --seed N [--clean] LISTEN_PORT:TARGET_PORT[:MAX_OFFSET]...
// Prints the ports it listens on, relays until SIGINT or SIGTERM, then prints what it did.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fault_relay.hpp"

namespace {
// The handler does nothing but set this flag, because very little may be done inside a signal
// handler. The loop in main looks at it and does the stopping and printing on the ordinary path.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  bool faults = true;
  std::vector<vexa::faults::Route> routes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--clean") {
      faults = false;
    } else {
      vexa::faults::Route r;
      // The %lu conversion needs an unsigned long, so the limit goes through a local that starts
      // at the Route default: "8080:9090" fills two fields and leaves 2048.
      unsigned long max_offset = r.max_offset;
      if (std::sscanf(a.c_str(), "%d:%d:%lu", &r.listen_port, &r.target_port, &max_offset) < 2) {
        std::fprintf(
            stderr,
            "usage: vexa-fault-relay --seed N [--clean] LISTEN_PORT:TARGET_PORT[:MAX_OFFSET]...\n");
        return 2;
      }
      r.max_offset = max_offset;
      routes.push_back(r);
    }
  }
  if (routes.empty()) {
    std::fprintf(
        stderr,
        "usage: vexa-fault-relay --seed N [--clean] LISTEN_PORT:TARGET_PORT[:MAX_OFFSET]...\n");
    return 2;
  }
  vexa::faults::FaultRelay relay(routes, vexa::faults::seeded_planner(seed, faults));
  std::string error;
  if (!relay.start(error)) {
    std::fprintf(stderr, "vexa-fault-relay: %s\n", error.c_str());
    return 1;
  }
  // The listening port is asked of the relay, since a LISTEN_PORT of 0 becomes a real number only
  // when start binds it.
  for (std::size_t i = 0; i < routes.size(); ++i) {
    std::printf("listen: 127.0.0.1:%d -> 127.0.0.1:%d\n", relay.port(i), routes[i].target_port);
  }
  // Output into a pipe or file is buffered, so without the flush a waiting script would not see
  // the ports.
  std::fflush(stdout);
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  relay.stop();
  for (const auto& line : relay.log()) std::printf("%s\n", line.c_str());
  return 0;
}
