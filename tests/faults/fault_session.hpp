#pragma once
// One seeded run of the headless client through the fault relay against the devserver, and the
// judgement of how it ended.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexa::faults {

// The devserver as a child process on free loopback ports, with one account of two titles.
class DevserverProcess {
 public:
  static constexpr const char* user = "faults_山田&1";
  static constexpr const char* password = "pä&ss=1";

  // False with a reason when it does not come up within 15 s.
  bool start(const std::string& executable, const std::filesystem::path& dir, std::string& error);
  void stop();
  ~DevserverProcess() { stop(); }
  bool alive() const;
  int web_port() const { return web_port_; }
  const std::vector<int>& media_ports() const { return media_ports_; }

 private:
  pid_t pid_ = -1;
  int web_port_ = 0;
  std::vector<int> media_ports_;
};

// The client signs in, probes, connects (--connect) and runs the speed test, every byte through
// the relay: the web service and both media ports of the devserver.
struct SessionSettings {
  std::string client;            // the vexa-encoder executable
  int web_port = 0;              // the devserver's web service
  std::vector<int> media_ports;  // its two media ports, direct first
  std::filesystem::path dir;
  double run_s = 12;    // the client's script quits then
  double bound_s = 30;  // a client still running then is killed and counted as hung
  bool faults = true;   // false: a clean relay (control run)
};

struct SessionOutcome {
  std::uint64_t seed = 0;
  bool started = false;
  bool exited = false;  // ended by itself, with exit_code
  int exit_code = -1;
  int signal = 0;     // the signal that ended it
  bool hung = false;  // killed at the bound
  double seconds = 0;
  std::vector<std::string> prompts;  // every status-line text shown, in order
  std::vector<std::string> errors;   // every error-box text shown
  std::string final_prompt;
  bool error_box = false;  // the error box is shown at the end
  bool titles = false;     // a title is shown in the title field at the end
  bool assist = false;     // remote assistance was granted (its banner shows)
  bool connected = false;  // the connect button shows "disconnection" at the end
  bool sanitizer = false;  // a sanitizer report on standard error
  std::vector<std::string> relay_log;
  std::string stderr_tail;
};

SessionOutcome run_session(const SessionSettings& settings, std::uint64_t seed);
// Seeds first .. first+count-1, `jobs` at a time; each run in base.dir/seed-N.
std::vector<SessionOutcome> run_sessions(const SessionSettings& base, std::uint64_t first,
                                         std::size_t count, int jobs);

// Empty when the run ended as the client defines it; otherwise what was wrong.
std::string judge(const SessionOutcome& outcome);
// A one-word name of where the run ended: ready, measuring, not_found, retry, refused, ...
std::string end_state(const SessionOutcome& outcome);

}  // namespace vexa::faults
