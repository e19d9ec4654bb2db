/*
 * Forwards TCP bytes between accepted clients and one loopback target, holding each direction to a
 * rate. open() checks the addresses and binds the listener, and run() then does everything else in
 * one thread around poll(). On each turn it works out what every session waits for, moves bytes
 * with read_into() and write_out(), and finally passes on ends of stream and removes finished
 * sessions. Token buckets decide when buffered bytes may leave, and a full buffer stops reading,
 * so the sender feels the slow line through TCP itself.
 */
#include "bench/throttle_relay/relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <list>
#include <vector>

#include "bench/throttle_relay/token_bucket.hpp"

namespace vexa::relay {

namespace {

constexpr std::int64_t segment_bytes = 1460;  // do not dribble out a few bytes at a time
constexpr double poll_slice_s = 0.1;          // how often stop() and the run limit are looked at

// A steady clock, so a change of the system time neither releases bytes nor ends the run.
double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The socket address of a loopback endpoint; false for anything else.
bool to_sockaddr(const Endpoint& e, sockaddr_storage& out, socklen_t& len) {
  std::memset(&out, 0, sizeof out);
  // The name is mapped by hand because inet_pton() reads numeric addresses only; no name lookup
  // takes place.
  const std::string host = e.host == "localhost" ? "127.0.0.1" : e.host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return false;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(e.port));
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return false;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(e.port));
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Empty: bytes wait for their transmission time. The capacity only lets a late wake-up of the
// loop catch up (at least two segments, so a wake-up up to a segment's time late loses nothing);
// it is no burst, as the bucket starts again empty whenever the line has been idle.
TokenBucket make_bucket(double kbps, double now) {
  // Kilobits to bytes per second: 600 gives 75000. Two percent of that is 1500, so the floor of
  // 2920 bytes is the capacity; at 8000 kbps it is 20000.
  const double rate = kbps * 1000 / 8;
  TokenBucket bucket(rate, std::max<double>(2 * segment_bytes, rate * 0.02), now);
  bucket.restart(now);
  return bucket;
}

// One way through a session. Bytes from head to the end of buffer are still unsent; those before
// head are done.
struct Direction {
  int from = -1;
  int to = -1;
  std::vector<char> buffer;
  std::size_t head = 0;  // bytes of buffer already written out
  // The source has ended, but buffered bytes may remain. shut follows once they are out and the
  // end has been passed on.
  bool eof = false;
  bool shut = false;
  TokenBucket bucket;
  // Points at the relay's running total for this direction, which all its sessions add to.
  std::uint64_t* counter = nullptr;
  const char* name = "";

  std::size_t pending() const { return buffer.size() - head; }
  // How much must be allowed before a write is worth waking for: 5000 pending bytes ask for 1460,
  // a tail of 300 asks for 300 and is not held back for more.
  std::int64_t want() const {
    return std::min<std::int64_t>(static_cast<std::int64_t>(pending()), segment_bytes);
  }
};

// Owns both sockets; the two directions only hold copies of the descriptors. dead is a mark, and
// removal waits for the end of the turn because the poll list still points here.
struct Session {
  int client = -1;
  int server = -1;
  Direction up;    // client to target, the throttled one
  Direction down;  // target to client
  bool dead = false;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void trace_line(std::FILE* trace, double at, const Direction& d, const char* what, ssize_t n) {
  if (trace) std::fprintf(trace, "%.6f %s %s %zd\n", at, d.name, what, n);
}

// Reads what fits; false on a hard error.
bool read_into(Direction& d, std::size_t cap, double now, double started, std::FILE* trace) {
  // The storage is reused only once everything in it has been written, so no unsent bytes have to
  // be moved.
  if (d.head > 0 && d.head == d.buffer.size()) {
    d.buffer.clear();
    d.head = 0;
  }
  // Not an error: the data stays in the kernel's buffer, and once that fills, TCP slows the
  // sender.
  if (d.pending() >= cap) return true;
  char chunk[64 * 1024];
  const std::size_t room = std::min(sizeof chunk, cap - d.pending());
  const ssize_t n = ::recv(d.from, chunk, room, 0);
  if (n > 0) {
    // Tested before the insert, while an empty buffer still shows that the line was idle. Without
    // the restart, allowance saved up while idle would go out as a burst.
    if (d.pending() == 0) d.bucket.restart(now);  // the line was idle until now
    d.buffer.insert(d.buffer.end(), chunk, chunk + n);
    trace_line(trace, now - started, d, "in", n);
    return true;
  }
  if (n == 0) {
    d.eof = true;
    return true;
  }
  // These mean "try again later"; other errors end the session.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool write_out(Direction& d, double now, double started, std::FILE* trace) {
  const std::int64_t allowed =
      std::min<std::int64_t>(d.bucket.available(now), static_cast<std::int64_t>(d.pending()));
  if (allowed <= 0) return true;
  const ssize_t n =
      ::send(d.to, d.buffer.data() + d.head, static_cast<std::size_t>(allowed), MSG_NOSIGNAL);
  if (n > 0) {
    // send() may take less than was offered. Only the bytes taken leave the buffer and are charged
    // to the bucket; the rest waits for a later turn.
    d.head += static_cast<std::size_t>(n);
    d.bucket.consume(n);
    *d.counter += static_cast<std::uint64_t>(n);
    trace_line(trace, now - started, d, "out", n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

double scheduled_up_kbps(const Options& options, double elapsed_s) {
  double kbps = options.up_kbps;
  // The last step already reached wins, which needs the list in time order. With a base of 600 and
  // steps 10:300 and 20:900, second 15 gives 300.
  for (const RateStep& step : options.up_steps) {
    if (step.at_s <= elapsed_s) kbps = step.kbps;
  }
  return kbps;
}

std::optional<Endpoint> parse_loopback_endpoint(const std::string& text) {
  Endpoint e;
  std::string port_text;
  // Brackets keep an IPv6 address's colons apart from the port: "[::1]:1935" splits into ::1 and
  // 1935.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    e.host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    e.host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  // At most five digits, so stoi() below cannot overflow or throw; 99999 gets through here and is
  // caught by the 65535 limit.
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  e.port = std::stoi(port_text);
  if (e.port > 65535 || !is_loopback_host(e.host)) return std::nullopt;
  return e;
}

bool is_loopback_host(const std::string& host) {
  sockaddr_storage addr;
  socklen_t len = 0;
  // Uses the same conversion as open(), so both accept the same hosts. The port plays no part in
  // the answer.
  return to_sockaddr(Endpoint{host, 0}, addr, len);
}

Relay::Relay(Options options) : options_(std::move(options)) {}

// Only the listener is left to close, since run() closes its sessions before it returns.
Relay::~Relay() { close_fd(listener_); }

bool Relay::open() {
  sockaddr_storage listen_addr, target_addr;
  socklen_t listen_len = 0, target_len = 0;
  // Checked again here because options can also be filled in without the parser.
  if (!to_sockaddr(options_.listen, listen_addr, listen_len) ||
      !to_sockaddr(options_.target, target_addr, target_len)) {
    error_ = "only loopback addresses (127.0.0.0/8, ::1) may be relayed";
    return false;
  }
  listener_ = ::socket(listen_addr.ss_family, SOCK_STREAM, 0);
  const int one = 1;
  if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      (options_.client_receive_buffer_bytes > 0 &&  // inherited by accepted sockets
       setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &options_.client_receive_buffer_bytes,
                  sizeof options_.client_receive_buffer_bytes) != 0) ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&listen_addr), listen_len) != 0 ||
      ::listen(listener_, 16) != 0 || !set_nonblocking(listener_)) {
    // The message is built before close_fd(), as close() may change errno.
    error_ = std::string("cannot listen: ") + std::strerror(errno);
    close_fd(listener_);
    return false;
  }
  sockaddr_storage bound;
  socklen_t bound_len = sizeof bound;
  // Asks for the actual address, because a requested port of 0 is replaced by the system's choice.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return true;
}

void Relay::run() {
  if (listener_ < 0) return;
  sockaddr_storage target_addr;
  socklen_t target_len = 0;
  to_sockaddr(options_.target, target_addr, target_len);
  const double started = now_s();
  // A list, because the poll owners keep pointers to sessions while new ones are added, and
  // erasing one must not move the others.
  std::list<Session> sessions;
  double up_kbps = options_.up_kbps;

  while (!stop_.load()) {
    const double now = now_s();
    if (options_.max_run_s > 0 && now - started >= options_.max_run_s) break;
    // Buckets are rebuilt only when the rate changes; doing it on each turn would keep throwing
    // away their allowance. The downlink has no schedule.
    if (const double scheduled = scheduled_up_kbps(options_, now - started); scheduled != up_kbps) {
      up_kbps = scheduled;
      for (auto& s : sessions) s.up.bucket = make_bucket(up_kbps, now);
    }

    std::vector<pollfd> fds;
    std::vector<Session*> owners;  // parallel to fds; null for the listener
    double timeout_s = poll_slice_s;
    // At the session limit the listener is not polled, so further clients wait in its backlog
    // until a place is free.
    if (static_cast<int>(sessions.size()) < options_.max_sessions) {
      fds.push_back({listener_, POLLIN, 0});
      owners.push_back(nullptr);
    }
    for (auto& s : sessions) {
      short client_events = 0, server_events = 0;
      if (!s.up.eof && s.up.pending() < options_.buffer_bytes) client_events |= POLLIN;
      if (!s.down.eof && s.down.pending() < options_.buffer_bytes) server_events |= POLLIN;
      for (Direction* d : {&s.up, &s.down}) {
        if (d->pending() == 0) continue;
        const double wait = d->bucket.wait_s(now, d->want());
        // Bytes that are not due yet shorten the sleep instead of asking for POLLOUT. A socket is
        // writable most of the time, so asking early would make poll() return at once, again and
        // again.
        if (wait > 0) {
          timeout_s = std::min(timeout_s, wait);
        } else if (d == &s.up) {
          server_events |= POLLOUT;
        } else {
          client_events |= POLLOUT;
        }
      }
      // A socket with nothing to wait for is left out (-1), so a hang-up cannot spin the loop.
      fds.push_back({client_events ? s.client : -1, client_events, 0});
      owners.push_back(&s);
      fds.push_back({server_events ? s.server : -1, server_events, 0});
      owners.push_back(&s);
    }

    // Rounded up: waking before the bytes are due would only spin the loop once more.
    const int timeout_ms = std::max(1, static_cast<int>(std::ceil(timeout_s * 1000)));
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    // An interrupted poll() goes on with no events to handle, and the loop condition then sees a
    // stop requested by the signal.
    if (ready < 0 && errno != EINTR) break;
    // Read again after the sleep, so the buckets are credited with the time spent waiting.
    const double after = now_s();

    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      const pollfd& p = fds[i];
      if (p.revents == 0) continue;
      Session* s = owners[i];
      if (!s) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        const int server = ::socket(target_addr.ss_family, SOCK_STREAM, 0);
        // The target is on this machine: a blocking connect ends at once, either way.
        if (server < 0 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&target_addr), target_len) != 0 ||
            !set_nonblocking(server) || !set_nonblocking(client)) {
          if (server >= 0) ::close(server);
          ::close(client);
          continue;
        }
        const int one = 1;
        // Without this, Nagle's algorithm could hold small writes back and add delay on top of the
        // bucket's.
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Session& n = sessions.emplace_back(Session{
            client,
            server,
            {client, server, {}, 0, false, false, make_bucket(up_kbps, after), &bytes_up_, "up"},
            {server,
             client,
             {},
             0,
             false,
             false,
             make_bucket(options_.down_kbps, after),
             &bytes_down_,
             "down"},
            false});
        (void)n;
        ++accepted_;
        continue;
      }
      // A session has two entries in the list, and the first may already have failed it.
      if (s->dead) continue;
      const bool is_client = p.fd == s->client;  // p.fd is never -1 here: revents was set
      // Each socket serves both ways: the client's is read for the uplink and written for the
      // downlink, the server's the reverse.
      Direction& reading = is_client ? s->up : s->down;
      Direction& writing = is_client ? s->down : s->up;
      // A hang-up is handled by reading too, so recv() can deliver what is left and then report
      // the end or the error.
      if (p.revents & (POLLIN | POLLHUP)) {
        if (!reading.eof &&
            !read_into(reading, options_.buffer_bytes, after, started, options_.trace)) {
          s->dead = true;
        }
      }
      if (!s->dead && (p.revents & POLLOUT)) {
        if (!write_out(writing, after, started, options_.trace)) s->dead = true;
      }
      if (p.revents & POLLERR) s->dead = true;
    }

    for (auto it = sessions.begin(); it != sessions.end();) {
      for (Direction* d : {&it->up, &it->down}) {
        // The end is passed on only after the last buffered byte, so a slow line does not lose the
        // tail. Just the sending side is closed, and the other direction can carry on.
        if (d->eof && d->pending() == 0 && !d->shut) {
          ::shutdown(d->to, SHUT_WR);
          d->shut = true;
        }
      }
      // A session normally ends when both directions have been shut; an error ends it at once,
      // along with bytes still waiting.
      if (it->dead || (it->up.shut && it->down.shut)) {
        close_fd(it->client);
        close_fd(it->server);
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Reached after a stop, the time limit or a failed poll(). Buffered bytes are dropped here, not
  // sent.
  for (auto& s : sessions) {
    close_fd(s.client);
    close_fd(s.server);
  }
}

}  // namespace vexa::relay
