/*
 * Runs a devserver on a background Qt thread and gives tests the tools to drive it: plain loopback
 * sockets, a small HTTP client and child processes. A test builds a configuration, starts the
 * server thread, reads the real ports back from it and then talks to them over sockets or through
 * an external program. The server thread and the test share the captured log lines, guarded by a
 * mutex, while the startup result crosses over once through a promise. Waits on sockets, logs and
 * children work towards a timeout, so a stuck peer shows up as an empty result or an error value.
 */
#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <openssl/crypto.h>

#include <QThread>

#include "devserver/devserver.hpp"
#include "devserver/base/event_log.hpp"

namespace devserver::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait forever"; a deadline already
// passed thus becomes an immediate check.
int remaining_ms(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Config test_config() {
  Config c;
  c.web_port = 0;
  c.rtmp_ports = {0};
  c.monitor_key = "MonitorKey0123456789";
  c.map_key = "MapKey0123456789MapKey0123456789MapKey0";
  c.applications.push_back(Application{.publish = "live_receiver"});
  c.limits.http_idle_timeout_ms = 2000;
  c.limits.http_header_timeout_ms = 2000;
  Account demo;
  demo.user = "demo";
  demo.password = "demo-password";
  demo.account_key = "DemoKey1";
  demo.demo = true;
  // This title mixes multi-byte text with &, <, > and quotes, so output that embeds it in markup
  // keeps its structure only when it escapes them.
  demo.titles = {Title{.l_title = "デモ <b>&\"配信\"", .s_name = "demo"},
                 Title{.l_title = "MP4デモ", .s_name = "demo_mp4", .is_live_mp4 = true}};
  // Copied from demo, so this account and plain sign in with "demo-password" and offer the same
  // titles; only the fields set below differ.
  Account expired = demo;
  expired.user = "expired";
  expired.account_key = "ExpiredKey1";
  expired.demo = false;
  expired.expired = true;
  Account plain = demo;
  plain.user = "plain";
  plain.account_key = "PlainKey1";
  plain.demo = false;
  plain.remote_assist = false;
  plain.transcoder = false;
  // The remote-assist pair, and accounts whose titles the media tests publish.
  auto account = [](std::string user, std::vector<std::string> streams) {
    // Everything derives from the user name: "field" gets the password "field-password", the
    // account key "field-AccountKey" and, for its stream, "Key-field_camera". The name is moved
    // into the account last because the lines before still read it.
    Account a;
    a.password = user + "-password";
    a.account_key = user + "-AccountKey";
    for (auto& s : streams)
      a.titles.push_back(Title{.l_title = s, .s_name = s, .stream_key = "Key-" + s});
    a.user = std::move(user);
    return a;
  };
  c.accounts = {
      demo,
      expired,
      plain,
      account("field", {"field_camera"}),
      account("instructor", {"instructor_camera"}),
      account("tester", {"cam", "x", "eof", "d", "big", "steady", "s1", "one", "two", "held",
                         "interop", "dump", "gst", "tunnelled", "sealed", "relayed", "burst"})};
  for (const char* user : {"alice", "bob", "carol", "dave"})
    c.accounts.push_back(account(user, {std::string(user) + "_cam", std::string(user) + "_again"}));
  // Relies on demo being the first account. The keys are set after expired and plain were copied,
  // so those two keep titles without these keys.
  for (Title& t : c.accounts[0].titles) t.stream_key = "Key-" + t.s_name;
  return c;
}

std::string sign_in_app(const ServerThread& server, const std::string& user) {
  // An unknown user leaves the password empty and the request is still sent, so the server decides
  // the refusal.
  std::string password;
  for (const Account& a : server.config().accounts) {
    if (a.user == user) password = a.password;
  }
  // The values go into the form without percent-encoding, so test users and passwords must not
  // contain characters such as & or +.
  auto reply = http_post(server.web_port(), "/_vexa_standard/_api_apps/mobile.php",
                         "a=vexa_broadcaster_auth&i=" + user + "&p=" + password + "&m=encoder");
  if (!reply) return {};
  const auto from = reply->body.find("<app>");
  const auto to = reply->body.find("</app>");
  if (from == std::string::npos || to == std::string::npos) return {};
  // 5 is the length of "<app>". For "<app>live</app>" from is 0 and to is 9, so 4 characters are
  // taken from position 5.
  return reply->body.substr(from + 5, to - from - 5);
}

// "live_receiver" becomes "live_zadmin". Whatever follows "_receiver" is dropped too, and a name
// without that part, or with nothing before it, comes back unchanged.
std::string receiving_app(const std::string& app) {
  const auto at = app.find("_receiver");
  if (at == std::string::npos || at == 0) return app;
  return app.substr(0, at) + "_zadmin";
}

std::string with_key(const std::string& stream, const std::string& key) {
  return stream + "?key=" + key;
}

// ------------------------------------------------------------------ ServerThread

class ServerThread::Thread : public QThread {
 public:
  Thread(ServerThread& owner, Config config) : owner_(owner), config_(std::move(config)) {}
  // Fulfilled once per run, with the running configuration or with nullopt. The error text is
  // written before the promise is set, so the constructor can read it after get() without a lock.
  std::promise<std::optional<Config>> started;
  std::string error;  // why it did not start

 protected:
  void run() override {
    // A function of its own, so that the server and the log are destroyed on its return, before
    // the OpenSSL state of this thread is released.
    serve();
    // OpenSSL frees a thread's own state (its error queue, its random generator) from the
    // thread's exit, which comes after QThread::wait() has returned: the test program's exit
    // then frees the same state at the same time (a double free) or drops it first (a leak).
    // Freed here, it is gone before wait() returns.
    OPENSSL_thread_stop();
  }

 private:
  void serve() {
    EventLog log([this](std::string_view line) {
      // Lines are appended on the logging side while tests read them from their own thread, hence
      // the lock.
      std::lock_guard lock(owner_.mutex_);
      owner_.lines_.emplace_back(line);
    });
    // Created here and not in the constructor, so that Qt objects it makes belong to the thread
    // whose event loop serves them.
    DevServer server(config_, log);
    if (!server.start(error)) {
      started.set_value(std::nullopt);
      return;
    }
    // Sent after start() succeeded, because port 0 in the given configuration has been replaced by
    // a real port by then.
    started.set_value(server.config());
    // Blocks in the event loop until stop() calls quit(); the server is then stopped on its own
    // thread.
    exec();
    server.stop();
  }

  ServerThread& owner_;
  Config config_;
};

ServerThread::ServerThread(Config config) {
  thread_ = std::make_unique<Thread>(*this, std::move(config));
  auto future = thread_->started.get_future();
  thread_->start();
  // Blocks until serve() has reported, so the ports are usable as soon as the constructor returns.
  auto result = future.get();
  if (!result) {
    // A thread destroyed while it runs aborts the whole test program.
    thread_->wait();
    throw std::runtime_error("the devserver did not start: " + thread_->error);
  }
  config_ = std::move(*result);
}

// Members are destroyed in reverse order, the mutex and the lines before the thread object.
// Stopping first ensures that the thread no longer logs into them.
ServerThread::~ServerThread() { stop(); }

void ServerThread::stop() {
  // Makes a second call harmless, as when a test stops the server itself and the destructor
  // follows.
  if (!thread_->isRunning()) return;
  thread_->quit();
  thread_->wait();
}

std::vector<std::string> ServerThread::log_lines() const {
  // Returns a copy made under the lock, so callers can walk it while the server goes on logging.
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ServerThread::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout,
                                 bool exact) const {
  const auto deadline = Clock::now() + timeout;
  // The lines are checked at least once, even with a zero timeout. Each pass starts from the first
  // line, so one logged before the call counts as well.
  do {
    for (const std::string& line : log_lines()) {
      if (exact ? line == prefix : line.starts_with(prefix)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return false;
}

// ------------------------------------------------------------------ RawConnection

int connect_loopback(int port, std::chrono::milliseconds timeout, const char* source) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{};
  // Split into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us. The limit applies
  // to each single receive or send, not to a whole exchange.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Without Nagle's algorithm small writes leave at once instead of waiting for earlier data to be
  // acknowledged.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The port stays 0, so the kernel picks one; only the source address is fixed. The bind must
  // precede the connect for the server to see that address as its peer.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawConnection::RawConnection(int port, std::chrono::milliseconds timeout, const char* source)
    : fd_(connect_loopback(port, timeout, source)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test program. The loop is needed because send() may accept only part of the bytes.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// End of stream, timeout and error all give false. A chunk may reach past the current reply; the
// surplus stays in the buffer for the next one.
bool RawConnection::fill() {
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<HttpReply> RawConnection::read_reply() {
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  HttpReply reply;
  const std::string head = buffer_.substr(0, head_end);
  if (std::sscanf(head.c_str(), "HTTP/1.1 %d", &reply.status) != 1) return std::nullopt;
  std::size_t pos = head.find("\r\n");
  // pos stands on the line break before the next header, so the status line is skipped. The last
  // header has no break after it: next is npos and the line runs to the end of the head.
  while (pos != std::string::npos && pos < head.size()) {
    const std::size_t next = head.find("\r\n", pos + 2);
    const std::string line =
        head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // The cast matters because tolower() is undefined for negative values, which a plain char
      // can hold.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers[name] = value;
    }
    pos = next;
  }
  // Without a Content-Length the body is taken as empty, and bytes that follow the head stay in
  // the buffer.
  const std::size_t length =
      std::stoul(reply.headers.count("content-length") ? reply.headers["content-length"] : "0");
  buffer_.erase(0, head_end + 4);
  while (buffer_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  reply.body = buffer_.substr(0, length);
  // Removes just this reply, so several replies on one connection can be read one after another.
  buffer_.erase(0, length);
  return reply;
}

bool RawConnection::closed_by_peer() {
  char chunk[4096];
  while (true) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    // A reset counts as closed too, while a receive timeout sets another errno and gives false.
    // Data arriving before the end is discarded.
    if (n < 0) return errno == ECONNRESET;
  }
}

bool RawConnection::reply_ready() {
  // Checked first because an earlier fill() may have taken these bytes off the socket, where
  // poll() no longer sees them.
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::optional<HttpReply> http_get(int port, const std::string& target) {
  RawConnection c(port);
  // A failed connect needs no check of its own: sending on descriptor -1 fails and gives nullopt.
  if (!c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return std::nullopt;
  return c.read_reply();
}

std::optional<HttpReply> http_post(int port, const std::string& target, const std::string& form) {
  RawConnection c(port);
  const std::string request =
      "POST " + target +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form;
  if (!c.send(request)) return std::nullopt;
  return c.read_reply();
}

namespace {

// Whether 127.0.0.1:port can be bound right now.
bool can_bind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The lowest port the kernel hands out by itself to outgoing connections.
int ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // The bound leaves free_port() at least 1001 candidates: with 11001 it draws from 10000 to
  // 11000. An unreadable file or a lower start gives 0, which selects the fallback.
  return range >> low && low > 11000 ? low : 0;
}

}  // namespace

int free_port() {
  // Below the kernel's ephemeral range, so that no outgoing connection of a test running beside
  // this one takes the port between this check and a server binding it (or binding it again
  // after a restart).
  if (const int low = ephemeral_low()) {
    // Seeded from the process id and the clock, so test programs running side by side draw
    // different ports. Being static, it continues its sequence over later calls.
    static std::mt19937 pick(static_cast<unsigned>(::getpid()) ^
                             static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> ports(10000, low - 1);
    for (int i = 0; i < 200; ++i) {
      const int port = ports(pick);
      if (can_bind(port)) return port;
    }
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Binding to port 0 let the kernel choose; getsockname() tells which port it was, in network
  // byte order.
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// ------------------------------------------------------------------ processes

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int out_fd, bool merge_stderr) {
  const pid_t pid = ::fork();
  // The parent leaves here, also with -1 when fork failed; the rest runs in the child. The child
  // leads its own process group, so killing the negative pid also reaches processes it starts.
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  // Added on top of the inherited environment, replacing variables of the same name.
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  ::dup2(out_fd, STDOUT_FILENO);
  if (merge_stderr) ::dup2(out_fd, STDERR_FILENO);
  const int devnull = ::open("/dev/null", O_RDONLY);
  ::dup2(devnull, STDIN_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execvp() needs the closing null pointer. If it fails, the child ends with 127, as a shell
  // reports a missing command, and _exit() skips the exit handlers copied from the parent.
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child killed by SIGKILL (9) gives 137. This call also reaps the child, so its status can
    // be fetched just once.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Standard error is not captured and goes where the test's own goes. The parent closes its write
  // end right after, or reading would never reach end of file.
  pid_ = spawn(argv, env, fds[1], false);
  ::close(fds[1]);
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so only a child not yet waited for is
  // killed. The wait afterwards keeps it from staying a zombie.
  if (pid_ > 0 && !exited_) {
    ::kill(-pid_, SIGKILL);
    wait_pid(pid_, std::chrono::seconds(5));
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

// Buffered lines are served before the pipe is read. After "a\nb" the call returns "a" and keeps
// "b" until its newline comes; a last line without one is found only in all_output().
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<std::size_t>(n));
    output_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& prefix,
                                                       std::chrono::milliseconds timeout) {
  // One deadline covers all lines read, so a chatty child cannot extend the wait. Lines that do
  // not match are consumed.
  const auto deadline = Clock::now() + timeout;
  while (auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline)))) {
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // Its output is read meanwhile: a child that fills the pipe blocks in its write and never ends.
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (auto status = wait_pid(pid_, std::chrono::milliseconds(20))) {
      exited_ = true;
      return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Takes what is there without waiting. These lines are gone for read_line() afterwards but
    // remain in all_output().
    while (read_line(std::chrono::milliseconds(0))) {
    }
  }
}

int run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                std::string* output) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = spawn(argv, {}, fds[1], true);
  ::close(fds[1]);
  const auto deadline = Clock::now() + timeout;
  std::string text;
  bool killed = false;
  while (true) {
    pollfd p{fds[0], POLLIN, 0};
    const int left = remaining_ms(deadline);
    // Checked before poll() so that a command which keeps writing is still stopped at the
    // deadline.
    if (left == 0) {
      ::kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(&p, 1, left) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    // End of file comes when the last holder of the pipe's write end closes it, which includes
    // processes the command started.
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Closed output does not mean the command has ended, so it gets ten more seconds before its
  // group is killed.
  auto status = wait_pid(pid, std::chrono::seconds(10));
  if (!status) {
    ::kill(-pid, SIGKILL);
    status = wait_pid(pid, std::chrono::seconds(5));
  }
  if (output) *output = text;
  // A command that hit the timeout gives -1 whatever its status, while the output collected so far
  // is still handed over.
  if (killed || !status) return -1;
  return *status;
}

bool have_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  // For "/usr/bin:/bin" the first colon is at 8, so "/usr/bin" is tried and the search goes on at
  // 9. Empty entries are skipped.
  while (start <= dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

const std::vector<std::string> h264_aac = {
    "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-c:a", "aac"};

std::unique_ptr<ChildProcess> publish_test_signal(const std::string& url, int seconds,
                                                  const std::vector<std::string>& codecs) {
  // In ffmpeg an option applies to the next file named, so the order counts: -re paces the picture
  // input, and the duration, the codecs and the flv format follow the inputs to act on the output.
  std::vector<std::string> args = {"-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-re",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=320x240:rate=15",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=22050",
                                   "-t",
                                   std::to_string(seconds)};
  args.insert(args.end(), codecs.begin(), codecs.end());
  args.insert(args.end(), {"-f", "flv", url});
  return std::make_unique<ChildProcess>("ffmpeg", args);
}

}  // namespace devserver::test
