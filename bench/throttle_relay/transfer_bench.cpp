// Measures a transfer through the relay at a given uplink rate and compares it with the time the
// rate implies; also times the same transfer straight to the sink. Exit status 1 when a run is
// outside the tolerance.
//
//   throttle_relay_bench [--kbps 600] [--bytes 150000] [--runs 3] [--tolerance 0.1]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/throttle_relay/loopback_socket.hpp"
#include "bench/throttle_relay/relay.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace loopback = vexa::relay::loopback;

// Sends `bytes` to port and returns the seconds until a sink on `sink_listener` has read them
// all; negative on failure.
double timed_transfer(int port, int sink_listener, std::size_t bytes) {
  double received_at = -1;
  std::size_t received = 0;
  const auto start = Clock::now();
  std::thread sink([&] {
    const int c = ::accept(sink_listener, nullptr, nullptr);
    if (c < 0) return;
    loopback::set_timeouts(c, 60);
    std::string got;
    if (loopback::recv_to_end(c, got)) {
      received = got.size();
      received_at = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ::close(c);
  });
  const int fd = loopback::connect_to(port, 60);
  if (fd >= 0) {
    loopback::send_all(fd, std::string(bytes, 'x'));
    ::shutdown(fd, SHUT_WR);
  }
  sink.join();
  if (fd >= 0) ::close(fd);
  return received == bytes ? received_at : -1;
}

}  // namespace

int main(int argc, char** argv) {
  double kbps = 600, tolerance = 0.1;
  std::size_t bytes = 150000;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const double v = std::atof(argv[i + 1]);
    if (a == "--kbps") kbps = v;
    if (a == "--bytes") bytes = static_cast<std::size_t>(v);
    if (a == "--runs") runs = static_cast<int>(v);
    if (a == "--tolerance") tolerance = v;
  }
  if (!(kbps > 0) || bytes == 0 || runs < 1 || runs > 20) {
    std::fprintf(stderr, "throttle_relay_bench: bad arguments\n");
    return 2;
  }

  int sink_port = 0;
  const int sink = loopback::listen_any(sink_port);
  if (sink < 0) return 1;
  const double direct_s = timed_transfer(sink_port, sink, bytes);

  vexa::relay::Options options;
  options.target = {"127.0.0.1", sink_port};
  options.up_kbps = kbps;
  options.max_run_s = 10 + runs * (bytes * 8 / (kbps * 1000) + 5);
  vexa::relay::Relay relay(options);
  if (!relay.open()) {
    std::fprintf(stderr, "throttle_relay_bench: %s\n", relay.error().c_str());
    return 1;
  }
  std::thread loop([&] { relay.run(); });

  const double expected_s = static_cast<double>(bytes) * 8 / (kbps * 1000);
  std::printf(
      "transfer of %zu bytes, uplink %.0f kbit/s: expected %.3f s (direct, unthrottled: %.4f s)\n",
      bytes, kbps, expected_s, direct_s);
  bool within = true;
  for (int run = 1; run <= runs; ++run) {
    const double s = timed_transfer(relay.port(), sink, bytes);
    const double ratio = s / expected_s;
    const double achieved_kbps = s > 0 ? static_cast<double>(bytes) * 8 / s / 1000 : 0;
    const bool ok = s > 0 && std::fabs(ratio - 1) <= tolerance;
    within = within && ok;
    std::printf("run %d: %.3f s, %.1f kbit/s achieved, ratio %.3f %s\n", run, s, achieved_kbps,
                ratio, ok ? "ok" : "OUTSIDE TOLERANCE");
  }
  relay.stop();
  loop.join();
  ::close(sink);
  std::printf("tolerance ±%.0f%%: %s\n", tolerance * 100, within ? "all runs within" : "FAILED");
  return within ? 0 : 1;
}
