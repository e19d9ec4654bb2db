/*
 * Relays TCP connections from listening routes to their targets and applies one planned fault to
 * each. A single thread runs a poll loop: it accepts, takes bytes from each readable source into
 * that direction's queue with a release time, then gives the destination whatever is due. Dead
 * connections stay allocated until the end of the round, where they are logged and deleted. The
 * thread uses the connections without a lock, so stop() joins it before touching them; only the
 * log has a mutex.
 */
#include "fault_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>

#include <fmt/format.h>

namespace vexa::faults {
namespace {

// As a release time it is never reached, which is how a stall holds for good.
constexpr double forever = std::numeric_limits<double>::infinity();
// Tested before a read, so a queue can pass it by up to one 16 KiB buffer.
constexpr std::size_t max_queued = 1 << 20;  // stop reading a source that far ahead

// A steady clock keeps release times valid when the system time is changed.
double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool fill_address(const std::string& host, int port, sockaddr_in& a) {
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1;
}

struct Piece {
  // An absolute time on the now_ms() clock, not a duration.
  double release_ms = 0;
  bool trickle = false;
  std::string bytes;
};

// One direction of a connection.
struct Pipe {
  std::deque<Piece> queue;
  std::size_t queued = 0;
  std::uint64_t read = 0;    // bytes taken from the source so far
  bool source_done = false;  // the source ended, or a fault ended this direction
  bool shut = false;         // the destination was told the direction ended
  // Lets give() tell a planned ending from a source that closed by itself.
  bool end_by_fault = false;
  double next_write_ms = 0;  // trickle pacing
  double stall_until = -1;   // set when a stall strikes
};

}  // namespace

// Owns both sockets. Direction d indexes pipes, and source() and destination() map it to a socket.
struct FaultRelay::Connection {
  std::size_t index = 0;
  std::size_t route = 0;
  int client = -1;
  int server = -1;
  bool connected = false;
  bool dead = false;
  bool reset = false;
  bool struck = false;
  Fault fault;
  Pipe pipes[2];  // 0: client to server, 1: server to client

  int source(int d) const { return d == 0 ? client : server; }
  int destination(int d) const { return d == 0 ? server : client; }
  // A plan hits one direction only; the other one passes its bytes unchanged.
  bool faulted(int d) const {
    return fault.kind != FaultKind::none && (fault.direction == Direction::to_server) == (d == 0);
  }

  void close_all() {
    for (int* fd : {&client, &server}) {
      if (*fd < 0) continue;
      if (reset) {
        // A zero linger time makes close() send a reset and discard unsent data instead of closing
        // in order.
        linger l{1, 0};
        ::setsockopt(*fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      ::close(*fd);
      *fd = -1;
    }
    // Only marks the object; run() still needs it for the log line and deletes it later.
    dead = true;
  }

  // Takes what the source of direction d has, applying the fault to its bytes.
  void take(int d, double now) {
    Pipe& p = pipes[d];
    char buf[16384];
    const ssize_t n = ::recv(source(d), buf, sizeof buf, 0);
    if (n == 0) {
      // Queued bytes are still owed to the destination, so give() ends the direction once they are
      // out.
      p.source_done = true;
      return;
    }
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_all();
      return;
    }
    std::size_t size = static_cast<std::size_t>(n);
    // Stream offset of buf[0]. Fault positions count from the start of the direction, not of this
    // read.
    const std::uint64_t first = p.read;
    p.read += size;
    if (!faulted(d)) {
      push(p, {now, false, std::string(buf, size)});
      return;
    }
    const std::uint64_t at = fault.at_byte;
    // Bytes before the point pass unchanged.
    const std::size_t before =
        at <= first ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(at - first, size));
    switch (fault.kind) {
      case FaultKind::corrupt: {
        for (std::uint64_t pos : fault.corrupt_at) {
          if (pos < first || pos >= first + size) continue;
          // Seeding by stream position gives a byte the same mask however TCP splits the data. The
          // mask is 1 to 255, so the byte always changes.
          Random mask(fault.mask_seed + pos);
          buf[pos - first] =
              static_cast<char>(buf[pos - first] ^ static_cast<char>(1 + mask.below(255)));
          struck = true;
        }
        push(p, {now, false, std::string(buf, size)});
        return;
      }
      case FaultKind::cut:
      case FaultKind::reset:
      case FaultKind::half_close:
        // A read ending exactly at the point passes whole, and the fault strikes when a further
        // byte arrives. Bytes past the point are dropped, though p.read has counted them.
        if (before < size) {
          size = before;
          p.source_done = true;
          p.end_by_fault = true;
          struck = true;
        }
        if (size) push(p, {now, false, std::string(buf, size)});
        return;
      default:
        break;
    }
    if (before) push(p, {now, false, std::string(buf, before)});
    if (before == size) return;
    std::string rest(buf + before, size - before);
    struck = true;
    switch (fault.kind) {
      case FaultKind::stall:
        // Set by the first read past the point only. Later reads share that release time, so they
        // come out together instead of prolonging the stall.
        if (p.stall_until < 0)
          p.stall_until = fault.duration_ms < 0 ? forever : now + fault.duration_ms;
        push(p, {p.stall_until, false, std::move(rest)});
        break;
      case FaultKind::delay:
        // Each read waits its own full delay. The delay is constant, so release times stay in
        // queue order.
        push(p, {now + fault.duration_ms, false, std::move(rest)});
        break;
      case FaultKind::trickle:
        push(p, {now, true, std::move(rest)});
        break;
      default:
        push(p, {now, false, std::move(rest)});
        break;
    }
  }

  static void push(Pipe& p, Piece piece) {
    // give() subtracts what it sends; the two must agree, since wants_read() limits reading by
    // this count.
    p.queued += piece.bytes.size();
    p.queue.push_back(std::move(piece));
  }

  // Writes what is due in direction d; ends the direction when its source ended and all is out.
  void give(int d, double now) {
    Pipe& p = pipes[d];
    while (!p.queue.empty() && !dead) {
      Piece& head = p.queue.front();
      // Later pieces wait behind the head even if due, which keeps the bytes in order.
      if (head.release_ms > now) return;
      if (head.trickle && p.next_write_ms > now) return;
      const std::size_t want = head.trickle ? 1 : head.bytes.size();
      // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
      // process. The socket does not block, so a send may take only part of the piece.
      const ssize_t n = ::send(destination(d), head.bytes.data(), want, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_all();
        return;
      }
      head.bytes.erase(0, static_cast<std::size_t>(n));
      p.queued -= static_cast<std::size_t>(n);
      // Kept in the pipe, so the pace carries over to the next piece: at 2 ms, 100 bytes take
      // about 200 ms.
      if (head.trickle) p.next_write_ms = now + fault.duration_ms;
      if (head.bytes.empty()) p.queue.pop_front();
    }
    if (dead || !p.queue.empty() || !p.source_done || p.shut) return;
    // Keeps later rounds from ending the same direction again.
    p.shut = true;
    if (p.end_by_fault && fault.kind != FaultKind::half_close) {
      // Must be set before close_all(), which reads it. A cut or reset also drops whatever the
      // other direction still has queued.
      reset = fault.kind == FaultKind::reset;
      close_all();
      return;
    }
    ::shutdown(destination(d), SHUT_WR);
    if (p.end_by_fault) ::shutdown(source(d), SHUT_RD);
    // After a half close or a normal end the connection lives on until the other direction has
    // ended too.
    if (pipes[0].shut && pipes[1].shut) close_all();
  }

  bool wants_read(int d) const {
    // A full queue stops reading, so TCP flow control slows the sender down.
    return connected && !pipes[d].source_done && pipes[d].queued < max_queued;
  }
  bool wants_write(int d, double now) const {
    const Pipe& p = pipes[d];
    if (!connected || p.queue.empty()) return false;
    // Mirrors the checks in give(). Asking for POLLOUT before a piece is due would wake poll at
    // once, round after round.
    return p.queue.front().release_ms <= now && !(p.queue.front().trickle && p.next_write_ms > now);
  }
  // When something becomes due without a socket event.
  double next_due() const {
    double due = forever;
    for (const Pipe& p : pipes) {
      if (p.queue.empty()) continue;
      double t = p.queue.front().release_ms;
      if (p.queue.front().trickle) t = std::max(t, p.next_write_ms);
      // The head alone decides, as nothing behind it can leave earlier.
      due = std::min(due, t);
    }
    return due;
  }
};

Planner seeded_planner(std::uint64_t seed, bool faults) {
  // With faults off, each connection gets the default Fault, which is none.
  return [seed, faults](std::size_t index, const Route& route) {
    return faults ? plan_fault(seed, index, route.max_offset) : Fault{};
  };
}

FaultRelay::FaultRelay(std::vector<Route> routes, Planner planner)
    : routes_(std::move(routes)), planner_(std::move(planner)) {}

FaultRelay::~FaultRelay() { stop(); }

// Opens one listener per route, in route order, so an index in listen_fds_ is also the route's
// index. After a failure, listeners already opened stay open until stop().
bool FaultRelay::start(std::string& error) {
  for (const Route& r : routes_) {
    sockaddr_in a{};
    if (!fill_address(r.listen_host, r.listen_port, a)) {
      error = "not an IPv4 address: " + r.listen_host;
      return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
      error = fmt::format("cannot listen on {}:{}: {}", r.listen_host, r.listen_port,
                          std::strerror(errno));
      ::close(fd);
      return false;
    }
    // Reads the port back, because a listen_port of 0 lets the system choose one.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    set_nonblocking(fd);
    listen_fds_.push_back(fd);
    ports_.push_back(ntohs(a.sin_port));
  }
  // Started only once each route listens, so the thread never sees the lists half filled.
  thread_ = std::thread([this] { run(); });
  return true;
}

void FaultRelay::stop() {
  // The loop sees the flag within about 50 ms, its longest poll. A second call finds no thread and
  // empty lists.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  for (Connection* c : connections_) {
    c->close_all();
    delete c;
  }
  connections_.clear();
  for (int fd : listen_fds_) ::close(fd);
  listen_fds_.clear();
}

std::vector<std::string> FaultRelay::log() const {
  std::lock_guard lock(log_mutex_);
  std::vector<std::string> lines = log_;
  return lines;
}

void FaultRelay::note(const std::string& line) {
  std::lock_guard lock(log_mutex_);
  log_.push_back(line);
}

void FaultRelay::accept_on(std::size_t route) {
  // Drains the backlog until the non-blocking accept has nothing left.
  while (true) {
    const int fd = ::accept4(listen_fds_[route], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto* c = new Connection;
    // Counted across all routes, refused connections included, so the accept order decides which
    // planned fault a connection gets.
    c->index = accepted_++;
    c->route = route;
    c->client = fd;
    const Route& r = routes_[route];
    c->fault = planner_(c->index, r);
    if (c->fault.kind == FaultKind::refuse) {
      c->struck = true;
      c->close_all();
    } else {
      sockaddr_in a{};
      fill_address(r.target_host, r.target_port, a);
      c->server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // Usually still in progress on return; run() learns the outcome from POLLOUT. No client
      // bytes are asked for until then.
      const int rc = ::connect(c->server, reinterpret_cast<sockaddr*>(&a), sizeof a);
      if (rc == 0) {
        c->connected = true;
      } else if (errno != EINPROGRESS) {
        c->close_all();
      }
    }
    // Dead ones are added too, so that run() logs and deletes them.
    connections_.push_back(c);
  }
}

void FaultRelay::run() {
  std::vector<pollfd> fds;
  struct Slot {
    Connection* c;
    bool server;
  };
  // slots[k] belongs to fds[listen_fds_.size() + k]; both sockets of a connection are pushed even
  // with no events, to keep the two lists in step.
  std::vector<Slot> slots;
  while (!stopping_) {
    const double now = now_ms();
    fds.clear();
    slots.clear();
    for (int fd : listen_fds_) fds.push_back({fd, POLLIN, 0});
    // The 50 ms cap bounds how long stop() waits.
    double due = now + 50;
    for (Connection* c : connections_) {
      if (c->dead) continue;
      short client_events = 0, server_events = 0;
      if (!c->connected) {
        server_events |= POLLOUT;
      } else {
        if (c->wants_read(0)) client_events |= POLLIN;
        // Direction 1 ends at the client, so its pending writes wait on the client socket.
        if (c->wants_write(1, now)) client_events |= POLLOUT;
        if (c->wants_read(1)) server_events |= POLLIN;
        if (c->wants_write(0, now)) server_events |= POLLOUT;
      }
      fds.push_back({c->client, client_events, 0});
      slots.push_back({c, false});
      fds.push_back({c->server, server_events, 0});
      slots.push_back({c, true});
      due = std::min(due, c->next_due());
    }
    const int timeout = static_cast<int>(std::clamp(due - now, 0.0, 50.0));
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    // Taken anew because poll may have slept; pieces that came due meanwhile can go out in this
    // round.
    const double t = now_ms();
    for (std::size_t i = 0; i < listen_fds_.size(); ++i) {
      // Connections accepted here have no slot yet and are first polled in the next round.
      if (fds[i].revents & POLLIN) accept_on(i);
    }
    for (std::size_t k = 0; k < slots.size(); ++k) {
      Connection* c = slots[k].c;
      const short ev = fds[listen_fds_.size() + k].revents;
      // The connection's other socket may have closed it earlier in this pass.
      if (c->dead) continue;
      if (slots[k].server && !c->connected) {
        if (ev & (POLLOUT | POLLERR | POLLHUP)) {
          // Writability only says the connect has finished; SO_ERROR says whether it worked.
          int err = 0;
          socklen_t len = sizeof err;
          ::getsockopt(c->server, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err != 0) {
            c->close_all();
          } else {
            c->connected = true;
          }
        }
        continue;
      }
      const int d = slots[k].server ? 1 : 0;  // the direction this socket is the source of
      // Hang-ups and errors go through take() as well, where recv() reports them as an end or an
      // errno.
      if (ev & (POLLIN | POLLHUP | POLLERR)) c->take(d, t);
    }
    // Write what is due, and end directions whose source ended.
    for (Connection* c : connections_) {
      // Visits connections without socket events too, since a delay or stall can run out on its
      // own.
      if (c->dead || !c->connected) continue;
      c->give(0, t);
      if (!c->dead) c->give(1, t);
    }
    // Forget ended connections, keeping their story.
    auto ended = std::stable_partition(connections_.begin(), connections_.end(),
                                       [](Connection* c) { return !c->dead; });
    // The partition keeps the dead pointers intact at the tail, so each can be logged and deleted
    // before the erase.
    for (auto it = ended; it != connections_.end(); ++it) {
      Connection* c = *it;
      note(fmt::format("#{} route {}: {}{} ({}/{} bytes)", c->index, c->route, describe(c->fault),
                       c->struck ? " [struck]" : "", c->pipes[0].read, c->pipes[1].read));
      delete c;
    }
    connections_.erase(ended, connections_.end());
  }
  // Logged only; stop() closes and deletes these after the join.
  for (Connection* c : connections_) {
    note(fmt::format("#{} route {}: {}{} ({}/{} bytes, open at the end)", c->index, c->route,
                     describe(c->fault), c->struck ? " [struck]" : "", c->pipes[0].read,
                     c->pipes[1].read));
  }
}

}  // namespace vexa::faults
