/*
 * Runs the devserver and the client as child processes in a work directory and follows them
 * through files. Commands reach the client over a named pipe, and its elements come back as a JSON
 * dump. Both logs are appended to across restarts, so mark() gives the present log size, which
 * wait_for_line can take as from to skip older lines. Client::start must come before send, dump
 * and quit, because it opens the pipe.
 */
#include "tests/support/e2e_session.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tests/support/test_app.hpp"

namespace vexa::test::e2e {

using namespace std::chrono_literals;

// A missing file reads as empty, so polling code can treat it as not written yet.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A log that does not exist yet counts as 0 bytes, so a mark taken before the first start covers
// the whole log.
std::size_t bytes_in(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace

// Gives -1 on failure. The socket is closed before returning, so the port is not reserved for the
// caller.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return bound ? ntohs(a.sin_port) : -1;
}

// A completed connect shows that something listens, not that the server has handled the
// connection.
bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool client_has_option(const std::string& client, const std::string& option) {
  const fs::path out = fs::temp_directory_path() / ("vexa-e2e-help-" + std::to_string(::getpid()));
  ChildProcess help;
  bool listed = false;
  // Any exit code will do here: the optional is tested, not its value. Only a timeout or a failed
  // start skips the search.
  if (help.start({client, "--help"}, out.string()) && help.wait(10s)) {
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
      // The option must be followed by a space or the line's end, so "--dump" matches "  --dump
      // FILE" but not "  --dump-all".
      if (line.rfind("  " + option + " ", 0) == 0 || line == "  " + option) listed = true;
    }
  }
  fs::remove(out);
  return listed;
}

// Returns an empty string when every element has a click handler, else one message such as
// "nothing answers a click on a, b".
std::string unanswered_clicks(const std::vector<std::string>& elements) {
  TestApp probe;
  probe.start();
  std::string missing;
  for (const auto& element : elements) {
    if (!probe.screen().has_handler(element, ui::EventType::click))
      missing += (missing.empty() ? "nothing answers a click on " : ", ") + element;
  }
  return missing;
}

WorkDir::WorkDir(const std::string& tag) {
  std::string tmpl = (fs::temp_directory_path() / ("vexa-" + tag + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place. On failure path_ stays empty and the destructor has nothing
  // to remove.
  if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

WorkDir::~WorkDir() {
  if (path_.empty()) return;
  // HasFailure asks about the running test, so the directory has to go out of scope before that
  // test ends.
  if (::testing::Test::HasFailure()) {
    std::cout << "logs kept in " << path_.string() << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool wait_for_line(const fs::path& file, const std::string& needle,
                   std::chrono::milliseconds timeout, std::size_t from, bool whole) {
  return wait_until(
      [&] {
        const std::string text = slurp(file);
        // from is a byte offset: at 120, a file of 120 bytes has nothing new. The file is read
        // afresh on each poll, and a last line still being written is compared as it stands.
        if (from >= text.size()) return false;
        std::istringstream lines(text.substr(from));
        for (std::string line; std::getline(lines, line);) {
          if (whole ? line == needle : line.find(needle) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

Devserver::Devserver(const fs::path& dir, std::string program, json config,
                     std::vector<int> rtmp_ports)
    : dir_(dir),
      program_(std::move(program)),
      config_(std::move(config)),
      rtmp_ports_(std::move(rtmp_ports)) {
  // Chosen once and written to the configuration, so a restarted server comes back on the same
  // port.
  web_port_ = free_loopback_port();
  config_["listen"] = {{"bind", "127.0.0.1"}, {"web_port", web_port_}, {"rtmp_ports", rtmp_ports_}};
  std::ofstream(dir_ / "devserver.json") << config_.dump(2);
}

bool Devserver::start(std::chrono::milliseconds timeout) {
  // Appends, so that the log of a run before a restart stays.
  const std::string log = log_path().string();
  std::ofstream(log, std::ios::app) << "--- start\n";
  process_.wait(0ms);  // a server still running from before goes first
  // After -c the shell takes program_ as $0, the configuration as $1 and the log as $2. exec
  // replaces the shell, so pid_ is the server's own and signals reach it. The shell opens the log
  // with >> because ChildProcess::start would truncate its output file.
  if (!process_.start({"/bin/sh", "-c", "exec \"$0\" --config \"$1\" >>\"$2\" 2>&1", program_,
                       (dir_ / "devserver.json").string(), log},
                      "/dev/null")) {
    return false;
  }
  return wait_until(
      [&] {
        // Without this check, another process answering on the ports could pass for a server that
        // has ended.
        if (!process_.running()) return false;
        for (int port : rtmp_ports_) {
          if (!accepts_connections(port)) return false;
        }
        return accepts_connections(web_port_);
      },
      timeout);
}

void Devserver::kill() {
  process_.signal(SIGKILL);
  process_.wait(5s);
}

// Gives nullopt when the server had already ended, since signal() reaps it, or when it outlasts
// the 10 seconds and is killed.
std::optional<int> Devserver::stop() {
  process_.signal(SIGTERM);
  return process_.wait(10s);
}

std::size_t Devserver::mark() const { return bytes_in(log_path()); }

// The home directory carries the client's name, so clients with different names in one directory
// keep separate settings.
Client::Client(const fs::path& dir, std::string program, std::string name)
    : dir_(dir),
      program_(std::move(program)),
      name_(std::move(name)),
      home_(dir / (name_ + "-home")) {
  fs::create_directories(home_ / ".config");
}

Client::~Client() {
  if (pipe_ >= 0) ::close(pipe_);
}

bool Client::start(const std::vector<std::string>& args, const std::string& stdin_text) {
  // The pipe is made once and kept for later starts. Commands that no client has read stay in it,
  // and the next client to start will read them.
  if (pipe_ < 0) {
    fs::remove(file("commands"));
    if (::mkfifo(file("commands").c_str(), 0600) != 0) return false;
    // Read and write, so the pipe never reports its end while no client holds it.
    pipe_ = ::open(file("commands").c_str(), O_RDWR | O_NONBLOCK);
    if (pipe_ < 0) return false;
  }
  std::map<std::string, std::string> env = {{"HOME", home_.string()},
                                            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                            {"QT_QPA_PLATFORM", "offscreen"}};
  if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
  std::vector<std::string> argv = {program_,     "--headless",
                                   "--commands", file("commands").string(),
                                   "--dump",     file("dump.json").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Appends: a client started again in the same home keeps one log of its runs.
  std::ofstream(log_path(), std::ios::app) << "--- start\n";
  const std::string log = log_path().string();
  // Here the log is $0 and "$@" is the client's whole command line, so its arguments need no
  // quoting.
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", log};
  shell.insert(shell.end(), argv.begin(), argv.end());
  // Reaps an earlier client, or kills one still running; start would refuse while the handle holds
  // it.
  process_.wait(0ms);
  return process_.start(shell, "/dev/null", stdin_text, env);
}

void Client::send(const std::string& lines) {
  [[maybe_unused]] auto n = ::write(pipe_, lines.data(), lines.size());
}

json Client::dump() {
  // With the old dump gone, a file that appears must answer this request.
  fs::remove(file("dump.json"));
  send("0 dump\n");
  if (!wait_until([&] { return fs::exists(file("dump.json")); }, 5s)) return json::object();
  // The file may still be being written: read again until it parses.
  json parsed;
  wait_until(
      [&] {
        // With exceptions off, half-written text gives a discarded value and the loop reads again.
        parsed = json::parse(slurp(file("dump.json")), nullptr, false);
        return !parsed.is_discarded();
      },
      2s);
  return parsed.is_discarded() ? json::object() : parsed["elements"];
}

std::size_t Client::mark() const { return bytes_in(log_path()); }

std::optional<int> Client::quit(std::chrono::milliseconds timeout) {
  send("0 quit\n");
  return process_.wait(timeout);
}

// No record gives an empty object, but text that does not parse gives a discarded value, which the
// caller has to tell apart.
json Client::record() const {
  if (!fs::exists(record_path())) return json::object();
  return json::parse(slurp(record_path()), nullptr, false);
}

bool visible(const json& elements, const std::string& path) {
  // contains comes first because operator[] on a const json requires the key to exist.
  return elements.contains(path) && elements[path]["visible"] == true;
}

// An empty string stands both for an absent element and for one without a state.
std::string element_state(const json& elements, const std::string& path) {
  if (!elements.contains(path) || !elements[path].contains("state")) return "";
  return elements[path]["state"].get<std::string>();
}

}  // namespace vexa::test::e2e
