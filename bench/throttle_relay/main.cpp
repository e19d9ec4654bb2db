// throttle_relay: a loopback TCP relay that holds the uplink to a rate, for measuring how the
// client behaves on a slow line. Prints "listening HOST:PORT" once it accepts.
//
//   throttle_relay --target 127.0.0.1:1935 --up-kbps 600 [--listen 127.0.0.1:0]
//                  [--down-kbps 0] [--max-sessions 16] [--max-seconds 0]
//                  [--up-kbps-at SECONDS:KBPS]...   (the uplink changes to KBPS at SECONDS)
//                  [--trace FILE]   (a line per read and send: seconds since the start,
//                                    up or down, in or out, bytes)
//                  [--queue-bytes N]   (hold about N bytes per session, as a line's queue)

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/throttle_relay/relay.hpp"

namespace {

// Gives the signal handler its way to the relay. It is set only while run() may be active; null
// makes the handler do nothing.
vexa::relay::Relay* running = nullptr;

// Only asks for the stop. The loop in run() tests for it once per turn, so the sockets are closed
// and the totals printed on the normal path.
void on_signal(int) {
  if (running) running->stop();
}

// Returns the exit status so that callers can write return usage(...). A bad command line gives 2,
// a relay that cannot open gives 1.
int usage(const char* why) {
  std::fprintf(
      stderr,
      "throttle_relay: %s\n"
      "usage: throttle_relay --target HOST:PORT [--listen HOST:PORT] [--up-kbps N] [--down-kbps "
      "N]\n"
      "                      [--max-sessions N] [--max-seconds S] [--up-kbps-at S:KBPS]...\n"
      "                      [--trace FILE]\n"
      "                      [--queue-bytes N]\n"
      "                      (loopback addresses only)\n",
      why);
  return 2;
}

// The whole text must be a number: "600" passes, "600k" stops at the k and fails. A NaN fails too,
// since it does not compare >= 0.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::relay::Options options;
  bool have_target = false;
  std::string trace_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes exactly one value, so an option at the end of the line is an error
    // whatever its name.
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    double n = 0;
    if (arg == "--trace") {
      trace_path = value;
    } else if (arg == "--up-kbps-at") {
      const std::string v = value;
      const auto colon = v.find(':');
      double at = 0, kbps = 0;
      // The colon is tested first, as the two substr() calls depend on it. Equal times are
      // accepted, but 10:300 followed by 5:600 is refused, because the rate lookup takes the last
      // step reached in list order.
      if (colon == std::string::npos || !number(v.substr(0, colon).c_str(), at) ||
          !number(v.substr(colon + 1).c_str(), kbps) ||
          (!options.up_steps.empty() && at < options.up_steps.back().at_s)) {
        return usage("--up-kbps-at wants SECONDS:KBPS, in time order");
      }
      options.up_steps.push_back({at, kbps});
    } else if (arg == "--listen" || arg == "--target") {
      auto e = vexa::relay::parse_loopback_endpoint(value);
      if (!e) return usage((arg + " must be a loopback HOST:PORT").c_str());
      (arg == "--listen" ? options.listen : options.target) = *e;
      have_target |= arg == "--target";
    } else if (!number(value, n)) {
      // The options below are all numeric. An unknown name with a text value also ends here, and
      // so is reported as needing a number.
      return usage((arg + " needs a number >= 0").c_str());
    } else if (arg == "--up-kbps") {
      options.up_kbps = n;
    } else if (arg == "--down-kbps") {
      options.down_kbps = n;
    } else if (arg == "--max-sessions" && n >= 1 && n <= 1024) {
      // The limits sit in the condition, so a value outside them falls through to the last branch.
      // A fraction is cut off: 2.9 becomes 2.
      options.max_sessions = static_cast<int>(n);
    } else if (arg == "--queue-bytes" && n >= 4096 && n <= 64 << 20) {
      // One value sets both the relay's own buffer limit and the receive buffer requested for
      // client sockets; otherwise the kernel could queue far more than N.
      options.buffer_bytes = static_cast<std::size_t>(n);
      options.client_receive_buffer_bytes = static_cast<int>(n);
    } else if (arg == "--max-seconds") {
      options.max_run_s = n;
    } else {
      return usage(("unknown or out-of-range option " + arg).c_str());
    }
  }
  if (!have_target) return usage("--target is required");

  std::FILE* trace = nullptr;
  if (!trace_path.empty()) {
    // Opened after the whole command line has been accepted, since "w" empties an existing file.
    trace = std::fopen(trace_path.c_str(), "w");
    if (!trace) return usage(("cannot write the trace file " + trace_path).c_str());
    options.trace = trace;
  }
  vexa::relay::Relay relay(options);
  if (!relay.open()) {
    std::fprintf(stderr, "throttle_relay: %s\n", relay.error().c_str());
    return 1;
  }
  // Set before the handlers are installed, so the first signal they catch already finds the relay.
  running = &relay;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGPIPE, SIG_IGN);
  // The port is read back from the relay because --listen may ask for port 0, where the system
  // picks one.
  std::printf("listening %s:%d\n", options.listen.host.c_str(), relay.port());
  // A piped stdout is buffered, and a script waiting for this line would not see it without the
  // flush.
  std::fflush(stdout);
  relay.run();
  // Cleared before the relay goes out of scope, so a late signal cannot reach a destroyed object.
  running = nullptr;
  std::fprintf(stderr, "throttle_relay: %llu sessions, %llu bytes up, %llu bytes down\n",
               static_cast<unsigned long long>(relay.sessions_accepted()),
               static_cast<unsigned long long>(relay.bytes_up()),
               static_cast<unsigned long long>(relay.bytes_down()));
  if (trace) std::fclose(trace);
  return 0;
}
