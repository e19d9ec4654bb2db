// Runs seeded sessions of the headless client through the fault relay against the devserver and
// prints how each ended; exits 1 when any run crashed, hung or ended in no defined state.
//   vexa-fault-runs --client PATH --devserver PATH [--seeds FIRST-LAST] [--jobs N] [--run-s S]
//                   [--dir DIR] [--markdown FILE]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fmt/format.h>

#include "fault_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexa::faults;

// Takes the first word after the first ": " of a relay log line: "#0 route 0: cut to_client at 120
// [struck] (310/120 bytes)" gives "cut". A line without that separator gives "?".
std::string fault_kind_of(const std::string& log_line) {
  const auto colon = log_line.find(": ");
  if (colon == std::string::npos) return "?";
  const std::string rest = log_line.substr(colon + 2);
  return rest.substr(0, rest.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
  std::string client, devserver, markdown;
  std::uint64_t first = 0, last = 199;
  int jobs = 6;
  double run_s = 12;
  // The process id keeps the directories of invocations running at the same time apart.
  fs::path dir = fs::temp_directory_path() / fmt::format("vexa-faults-{}", ::getpid());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the argument after the option, so that the loop does not read the value as an
    // option of its own. When nothing follows, it ends the program with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--client")
      client = value();
    else if (a == "--devserver")
      devserver = value();
    else if (a == "--jobs")
      jobs = std::atoi(value().c_str());
    else if (a == "--run-s")
      run_s = std::atof(value().c_str());
    else if (a == "--dir")
      dir = value();
    else if (a == "--markdown")
      markdown = value();
    else if (a == "--seeds") {
      const std::string v = value();
      if (std::sscanf(v.c_str(), "%lu-%lu", &first, &last) != 2 || last < first) {
        std::fprintf(stderr, "--seeds wants FIRST-LAST\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (client.empty() || devserver.empty()) {
    std::fprintf(
        stderr, "usage: vexa-fault-runs --client PATH --devserver PATH [--seeds A-B] [--jobs N]\n");
    return 2;
  }
  fs::create_directories(dir);
  DevserverProcess server;
  std::string error;
  if (!server.start(devserver, dir, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  SessionSettings base{.client = client,
                       .web_port = server.web_port(),
                       .media_ports = server.media_ports(),
                       .dir = dir,
                       .run_s = run_s};
  // Both ends of the range count, so the default 0 to 199 makes 199 - 0 + 1 = 200 runs. The check
  // on --seeds keeps the subtraction from wrapping below zero.
  const auto outcomes = run_sessions(base, first, last - first + 1, jobs);
  // Has to be asked before stop, after which the answer would be false in any case. A devserver
  // that died under the faults fails the whole program, even when each client run was judged fine.
  const bool server_alive = server.alive();
  server.stop();

  std::map<std::string, int> states, kinds_struck;
  int bad = 0;
  double longest = 0;
  std::string lines;
  for (const auto& o : outcomes) {
    const std::string verdict = judge(o);
    const std::string state = end_state(o);
    ++states[state];
    longest = std::max(longest, o.seconds);
    std::string faults;
    for (const auto& l : o.relay_log) {
      // This counts connections, not runs, as one run can log several. A planned fault that never
      // took effect lacks the mark and is left out of the tally, though its line is still printed.
      if (l.find("[struck]") != std::string::npos) ++kinds_struck[fault_kind_of(l)];
      faults += (faults.empty() ? "" : "; ") + l;
    }
    if (!verdict.empty()) ++bad;
    lines += fmt::format("seed {:3}  {:5.1f} s  exit {:3}  {:20}  {}{}\n", o.seed, o.seconds,
                         o.exit_code, state, verdict.empty() ? "ok" : "BAD: " + verdict,
                         faults.empty() ? "" : "  | " + faults);
  }
  std::fputs(lines.c_str(), stdout);
  std::string summary =
      fmt::format("runs: {}  bad: {}  longest run: {:.1f} s  devserver alive at the end: {}\n",
                  outcomes.size(), bad, longest, server_alive ? "yes" : "NO");
  summary += "end states:";
  for (const auto& [state, n] : states) summary += fmt::format(" {}={}", state, n);
  summary += "\nfaults that struck:";
  for (const auto& [kind, n] : kinds_struck) summary += fmt::format(" {}={}", kind, n);
  summary += "\n";
  std::fputs(summary.c_str(), stdout);
  if (!markdown.empty()) {
    std::ofstream md(markdown);
    md << "```\n"
       << summary
       << "```\n\nPer run (seed, time, exit status, end state, verdict | relay log):\n\n```\n"
       << lines << "```\n";
  }
  // A directory given with --dir goes too, with all its contents. The early return for a devserver
  // that does not start comes before this, so the logs its message names stay readable.
  fs::remove_all(dir);
  return bad == 0 && server_alive ? 0 : 1;
}
