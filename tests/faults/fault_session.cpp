/*
 * Runs the client in child processes, each behind a fault relay of its own, and turns what a run
 * leaves behind into a verdict. The devserver must be up first, as the ports read from its log
 * become the relay's targets. Worker threads draw seeds; for each one a relay and a client are
 * started, and the exit status, printed lines, stderr and JSON dump are gathered into an outcome.
 * The last prompt then names the end state, and the judging checks the outcome as a whole.
 * Sessions share the devserver but write to separate directories.
 */
#include "fault_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fault_relay.hpp"
#include "tests/support/road_texts.hpp"

extern char** environ;

namespace vexa::faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string. Callers count on that: a log not yet written
// holds no ports, and a missing dump fails to parse and ends in the catch of run_session.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Spawns argv with stdout and stderr to files and, when given, a first line on stdin.
pid_t spawn(std::vector<std::string> args, const fs::path& out, const fs::path& err,
            const std::string* stdin_line) {
  std::vector<char*> argv;
  // posix_spawn wants writable char pointers, which is why args is taken by value. The pointers
  // lead into these strings, so args must not change until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_line) {
    // With O_CLOEXEC neither pipe end leaks into children that other worker threads spawn
    // meanwhile; a stray write end there would keep this child from seeing the end of its input.
    // The dup2 onto descriptor 0 makes a copy without that flag, so stdin itself stays open.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (stdin_line) {
    ::close(in_pipe[0]);
    const std::string line = *stdin_line + "\n";
    [[maybe_unused]] auto n = ::write(in_pipe[1], line.data(), line.size());
    ::close(in_pipe[1]);
  }
  return pid;
}

namespace texts = vexa::test::road_texts;

// The part between prefix and suffix carries details such as the port number, which change from
// run to run, so only the two ends are compared.
bool found(const std::string& text) {
  return text.starts_with(texts::found_prefix) && text.ends_with(texts::found_suffix);
}

// Every text the road from sign-in to the connected client may show on its way.
bool road_text(const std::string& text) {
  // judge fails a run that shows any other text. A new status text of the client therefore has to
  // be added here, and to end_state as well if a run can end on it.
  const std::string_view link_texts[] = {
      texts::not_found,    texts::probe_refused, texts::connect_refused,
      texts::probe_closed, texts::measuring,     texts::ready,
      texts::lost,         texts::logged_out,    texts::reconnecting};
  return text.empty() || text == texts::sending || text == texts::answered ||
         text == texts::security_error || texts::one_of(text, texts::retries) ||
         texts::one_of(text, texts::refusals) || texts::one_of(text, link_texts) || found(text) ||
         text.starts_with(texts::store_failed_prefix);
}

}  // namespace

bool DevserverProcess::start(const std::string& executable, const fs::path& dir,
                             std::string& error) {
  const fs::path config = dir / "devserver.json";
  // Port 0 lets the system choose, so the real numbers are known only from the log read below. Two
  // RTMP ports are listed because run_session insists on two. The stream is a temporary that
  // closes the file at the end of this statement, before the devserver is spawned to read it.
  std::ofstream(config) << fmt::format(R"({{
  "listen": {{"bind": "127.0.0.1", "web_port": 0, "rtmp_ports": [0, 0]}},
  "media": {{"monitor_key": "ABCDEFGHIJ0123456789", "applications": [{{"publish": "live_receiver"}}]}},
  "accounts": [{{"user": "{}", "password": "{}", "account_key": "FAULTKEY1",
                "titles": [{{"l_title": "朝の会議", "s_name": "s1"}},
                           {{"l_title": "夜の会議", "s_name": "s2", "is_live_mp4": true}}]}}]
}})",
                                       user, password);
  const fs::path log = dir / "devserver.log";
  pid_ = spawn({executable, "--config", config.string()}, log, dir / "devserver.err", nullptr);
  if (pid_ <= 0) {
    error = "cannot start " + executable;
    return false;
  }
  const auto start = Clock::now();
  while (seconds_since(start) < 15) {
    std::istringstream lines(slurp(log));
    std::string line;
    // Each pass reads the log again from its beginning, so the earlier finds are dropped first.
    // Otherwise a single media port seen on two passes would count as two and end the wait too
    // early.
    web_port_ = 0;
    media_ports_.clear();
    while (std::getline(lines, line)) {
      int port = 0;
      if (std::sscanf(line.c_str(), "listen: http://127.0.0.1:%d web", &port) == 1)
        web_port_ = port;
      if (std::sscanf(line.c_str(), "listen: rtmp://127.0.0.1:%d media", &port) == 1)
        media_ports_.push_back(port);
    }
    if (web_port_ && media_ports_.size() == 2) return true;
    // A devserver that has already exited will print no more ports, so the rest of the 15 s is not
    // waited out.
    if (!alive()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error = "the devserver did not come up; see " + log.string() + " and devserver.err";
  return false;
}

// With WNOHANG, waitpid gives 0 while the child runs. The first call after its end reaps it and
// later ones fail, so the answer stays false from then on.
bool DevserverProcess::alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

void DevserverProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // After SIGTERM the process gets up to 100 times 20 ms, two seconds, to end by itself.
  for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

SessionOutcome run_session(const SessionSettings& s, std::uint64_t seed) {
  SessionOutcome o;
  o.seed = seed;
  fs::create_directories(s.dir);
  // The web service, then the two media ports the probe tries (direct first).
  std::vector<Route> routes = {Route{.target_port = s.web_port, .max_offset = 900}};
  // The order of the routes matters: relay.port(0) below is the web service, and 1 and 2 are the
  // media ports. Faults on the media routes may strike as far as byte 20,000, against 900 on the
  // web route.
  for (int port : s.media_ports) routes.push_back(Route{.target_port = port, .max_offset = 20'000});
  FaultRelay relay(routes, seeded_planner(seed, s.faults));
  std::string error;
  if (!relay.start(error)) {
    // started is still false on this return, so judge reports that the client did not start and
    // adds this text as the reason.
    o.stderr_tail = error;
    return o;
  }
  const fs::path script = s.dir / "script.txt", dump = s.dir / "dump.json";
  // This line, "12.00 quit" for a run_s of 12, is what ends a healthy client. bound_s is only the
  // limit for one that does not obey it.
  std::ofstream(script) << fmt::format("{:.2f} quit\n", s.run_s);
  const std::string password = DevserverProcess::password;
  const auto start = Clock::now();
  if (s.media_ports.size() != 2) {
    o.stderr_tail = "two media ports wanted";
    return o;
  }
  const pid_t pid = spawn(
      {s.client, "--headless", "--server", fmt::format("127.0.0.1:{}", relay.port(0)), "--user",
       DevserverProcess::user, "--password-stdin", "--rtmp-ports",
       fmt::format("{},{}", relay.port(1), relay.port(2)), "--connect", "--record",
       (s.dir / "record.json").string(), "--script", script.string(), "--dump", dump.string()},
      s.dir / "stdout", s.dir / "stderr", &password);
  if (pid <= 0) return o;
  o.started = true;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (seconds_since(start) > s.bound_s) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      o.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.seconds = seconds_since(start);
  relay.stop();
  o.relay_log = relay.log();
  // After a hang, status tells of the SIGKILL sent above. Leaving it out keeps that signal from
  // being recorded as a crash of the client.
  if (!o.hung) {
    o.exited = WIFEXITED(status);
    o.exit_code = o.exited ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  std::istringstream out(slurp(s.dir / "stdout"));
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("prompt: ")) o.prompts.push_back(line.substr(8));
    if (line.starts_with("error: ")) o.errors.push_back(line.substr(7));
  }
  if (!o.prompts.empty()) o.final_prompt = o.prompts.back();
  const std::string err = slurp(s.dir / "stderr");
  // The undefined-behaviour sanitizer by default reports a "runtime error:" and lets the program
  // go on, so the exit status alone would miss it. The search covers all of stderr, before the
  // tail is cut to 2000 bytes.
  o.sanitizer = err.find("ERROR: AddressSanitizer") != std::string::npos ||
                err.find("ERROR: LeakSanitizer") != std::string::npos ||
                err.find("runtime error:") != std::string::npos;
  o.stderr_tail = err.size() > 2000 ? err.substr(err.size() - 2000) : err;
  try {
    // A missing element or a wrong type throws just as a missing dump does. Fields set before that
    // point keep their values and the later ones stay at their defaults.
    const auto doc = nlohmann::json::parse(slurp(dump));
    const auto& e = doc.at("elements");
    o.titles = !e.at("publishName_list_text").at("text").get<std::string>().empty();
    o.assist = e.at("loupex_title_mc").at("visible").get<bool>();
    o.error_box = e.at("error_msg").at("visible").get<bool>();
    o.connected = e.at("connectButton_mc").at("state").get<std::string>() == "disconnection";
  } catch (const std::exception&) {
    // No dump: the client did not end the ordinary way, which judge() reports.
  }
  return o;
}

std::string end_state(const SessionOutcome& o) {
  const std::string& p = o.final_prompt;
  // The sign-in.
  if (p == texts::sending) return "waiting";
  // One text stands for two states: with titles in the list the client has read the answer and is
  // probing, without them the answer was never taken in.
  if (p == texts::answered) return o.titles ? "probing" : "answered_unread";
  if (texts::one_of(p, texts::retries)) return "retry";
  if (texts::one_of(p, texts::refusals)) return "refused";
  // An empty prompt is a defined end only together with the error box. Without the box it falls
  // through to "undefined", although road_text lets an empty text pass along the way.
  if (p.empty() && o.error_box) return "no_titles";
  if (p == texts::security_error) return "security_error";
  // The server link.
  if (found(p)) return "found";
  if (p == texts::probe_closed) return "connecting";
  if (p == texts::measuring) return "measuring";
  if (p == texts::ready) return "ready";
  if (p == texts::not_found) return "not_found";
  if (p == texts::probe_refused || p == texts::connect_refused) return "link_refused";
  if (p == texts::lost || p == texts::logged_out) return "lost";
  if (p == texts::reconnecting) return "reconnecting";
  if (p.starts_with(texts::store_failed_prefix)) return "store_failed";
  return "undefined";
}

std::string judge(const SessionOutcome& o) {
  // An empty result means the run was fine, and the first failure found is the one reported. The
  // order matters: the exit fields are filled in only for a client that started and did not hang,
  // so those two cases come first.
  if (!o.started) return "the client did not start: " + o.stderr_tail;
  if (o.hung) return fmt::format("hung: still running after {:.0f} s", o.seconds);
  if (o.signal) return fmt::format("ended by signal {}", o.signal);
  if (o.sanitizer) return "sanitizer report";
  if (!o.exited || o.exit_code != 0) return fmt::format("exit status {}", o.exit_code);
  for (const std::string& p : o.prompts) {
    if (!road_text(p)) return "a status text the road does not show: " + p;
  }
  for (const std::string& e : o.errors) {
    if (e != texts::no_titles) return "an error-box text the road does not show: " + e;
  }
  const std::string state = end_state(o);
  if (state == "undefined") return "ended in no defined state: \"" + o.final_prompt + "\"";
  // A fault that struck excuses any defined state, but one that was merely planned does not: a cut
  // at byte 800 of a connection that carried 300 bytes still obliges the client to end "ready".
  bool struck = false;
  for (const std::string& line : o.relay_log)
    struck = struck || line.find("[struck]") != std::string::npos;
  if (state == "ready" && !o.connected)
    return "ready, yet the connect button does not offer to disconnect";
  if (!struck && state != "ready")
    return "no fault struck, yet the client did not get ready: " + state;
  return {};
}

std::vector<SessionOutcome> run_sessions(const SessionSettings& base, std::uint64_t first,
                                         std::size_t count, int jobs) {
  // Sized in advance, so each worker writes to an element of its own without a lock, and the
  // results follow the seeds whichever run ends first.
  std::vector<SessionOutcome> outcomes(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int j = 0; j < std::max(1, jobs); ++j) {
    workers.emplace_back([&] {
      // The atomic next++ gives an index to one worker only, and a worker ends when it draws one
      // past the last. With first 10 and count 5, the indices 0 to 4 become the seeds 10 to 14.
      for (std::size_t i = next++; i < count; i = next++) {
        SessionSettings s = base;
        // The script, dump and output files have fixed names, so sessions running side by side
        // would overwrite each other's in a common directory.
        s.dir = base.dir / fmt::format("seed-{}", first + i);
        outcomes[i] = run_session(s, first + i);
      }
    });
  }
  for (auto& w : workers) w.join();
  return outcomes;
}

}  // namespace vexa::faults
