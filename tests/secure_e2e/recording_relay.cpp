/*
 * Relays TCP connections on loopback to another port and records both directions. One thread
 * accepts clients and starts a further thread for each, which shuttles bytes until either side
 * ends. The recordings are shared by these threads and the readers under mutex_. Shutdown goes
 * through stop_pipe_, which every poll watches beside its sockets.
 */
#include "tests/secure_e2e/recording_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace vexa::test {
namespace {

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

RecordingRelay::RecordingRelay(int upstream_port) : upstream_port_(upstream_port) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // The address has port 0, so bind picks a free one and getsockname reads it back. If a step
  // fails, port() stays 0 and no thread starts.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

RecordingRelay::~RecordingRelay() {
  // Nobody reads this byte, so the pipe stays readable and wakes every polling thread, not just
  // the first.
  if (stop_pipe_[1] >= 0) [[maybe_unused]]
    auto n = ::write(stop_pipe_[1], "x", 1);
  // The acceptor goes first because it adds to pipes_; only after it has ended can the loop below
  // walk that vector.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : pipes_) t.join();
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) ::close(fd);
}

std::string RecordingRelay::from_clients() const {
  std::lock_guard lock(mutex_);
  return from_clients_;
}

std::string RecordingRelay::from_server() const {
  std::lock_guard lock(mutex_);
  return from_server_;
}

void RecordingRelay::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int upstream = connect_loopback(upstream_port_);
    if (upstream < 0) {
      ::close(client);
      continue;
    }
    // Counted once the upstream has answered, so a client turned away above does not show in
    // connections().
    ++connections_;
    pipes_.emplace_back([this, client, upstream] { pipe(client, upstream); });
  }
}

void RecordingRelay::pipe(int client, int upstream) {
  char buffer[64 * 1024];
  bool open = true;
  while (open) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // An end or error on one side closes both directions.
      if (n <= 0) {
        open = false;
        break;
      }
      {
        // Recorded before forwarding, so whatever a peer has received is already in the recording.
        std::lock_guard lock(mutex_);
        (i == 0 ? from_clients_ : from_server_).append(buffer, static_cast<std::size_t>(n));
      }
      const int to = i == 0 ? upstream : client;
      // write may take fewer bytes than offered, so the rest is sent again from where it stopped.
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t m = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
        if (m <= 0) {
          open = false;
          break;
        }
        sent += m;
      }
    }
  }
  ::close(client);
  ::close(upstream);
}

}  // namespace vexa::test
