#pragma once
// Real processes on loopback for the end-to-end tests: a work folder that outlives a failed test,
// the devserver on its own configuration, and headless clients each in its own home, driven
// through a command pipe and read back through their output lines and screen dumps.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "ui/element_names.hpp"

namespace vexa::test::e2e {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string slurp(const fs::path& path);
int free_loopback_port();
bool accepts_connections(int port);

// Whether the client's command line knows `option` (its --help lists it).
bool client_has_option(const std::string& client, const std::string& option);

// Says which of `elements` nothing answers a click on in the client's controller; empty when
// all are answered. A test asserts it first, so a dropped handler fails by name instead of as a
// prompt that never comes.
std::string unanswered_clicks(const std::vector<std::string>& elements);

// A temporary folder, removed at the end unless the test failed: then its path is printed and
// the logs in it stay for a look.
class WorkDir {
 public:
  explicit WorkDir(const std::string& tag);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The line `needle` (a whole line, or a part of one when `whole` is false) in `file` at or after
// byte `from`; polled until `timeout`.
bool wait_for_line(const fs::path& file, const std::string& needle,
                   std::chrono::milliseconds timeout, std::size_t from = 0, bool whole = true);

class Devserver {
 public:
  // `config` without its "listen" part: that is a free web port and `rtmp_ports`. start() may
  // run again after kill() or stop(), on the same ports and configuration.
  Devserver(const fs::path& dir, std::string program, json config, std::vector<int> rtmp_ports);
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill();  // a crash: nothing is closed cleanly
  std::optional<int> stop();
  bool running() { return process_.running(); }

  int web_port() const { return web_port_; }
  const std::vector<int>& rtmp_ports() const { return rtmp_ports_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(web_port_); }
  fs::path log_path() const { return dir_ / "devserver.log"; }
  std::size_t mark() const;
  bool wait_for(const std::string& part_of_line, std::chrono::milliseconds timeout,
                std::size_t from = 0) const {
    return wait_for_line(log_path(), part_of_line, timeout, from, false);
  }
  std::string log() const { return slurp(log_path()); }

 private:
  fs::path dir_;
  std::string program_;
  json config_;
  int web_port_ = 0;
  std::vector<int> rtmp_ports_;
  ChildProcess process_;
};

class Client {
 public:
  // Its files are NAME-* in `dir`; its home (HOME and XDG_CONFIG_HOME) is `dir`/NAME-home.
  Client(const fs::path& dir, std::string program, std::string name);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Headless with a command pipe and a dump file; `args` come after them. `stdin_text` is what it
  // reads on standard input (the password of --password-stdin).
  bool start(const std::vector<std::string>& args, const std::string& stdin_text = "");
  void send(const std::string& lines);  // script lines, each ending in "\n"
  json dump();  // the screen model's elements now; empty when it does not answer
  template <class P>
  bool wait_for_dump(P pred, std::chrono::milliseconds timeout, json& last) {
    return wait_until([&] { return pred(last = dump()); }, timeout);
  }
  // The status line showed exactly `text` at or after `from`.
  bool wait_for_prompt(const std::string& text, std::chrono::milliseconds timeout,
                       std::size_t from = 0) const {
    return wait_for_line(log_path(), "prompt: " + text, timeout, from);
  }
  std::size_t mark() const;
  std::optional<int> quit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<int> wait(std::chrono::milliseconds timeout) { return process_.wait(timeout); }
  bool running() { return process_.running(); }

  const fs::path& home() const { return home_; }
  fs::path record_path() const {
    return home_ / ".config" / "vexa-encoder" / "conectiontoken_param_setup7.json";
  }
  json record() const;  // the settings record on disk; an empty object when absent
  fs::path log_path() const { return file("log.txt"); }
  std::string log() const { return slurp(log_path()); }
  fs::path file(const std::string& name) const { return dir_ / (name_ + "-" + name); }

 private:
  fs::path dir_;
  std::string program_;
  std::string name_;
  fs::path home_;
  int pipe_ = -1;
  ChildProcess process_;
};

bool visible(const json& elements, const std::string& path);
std::string element_state(const json& elements, const std::string& path);
inline std::string element_state(const json& elements, ui::Name name) {
  return element_state(elements, std::string(name.path));
}

}  // namespace vexa::test::e2e
