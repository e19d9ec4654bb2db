/*
 * Carries one media connection over a TCP descriptor that it owns and closes. The constructor
 * registers with the media server, start() feeds in the bytes already read and then joins the
 * socket loop, and from there ready() drives reading and flushing. Incoming bytes go to received()
 * in the base class, which calls put(), wait_writable(), hang_up() and release() here for output
 * and closing. A watching_ of 0 means not in the loop, and an fd_ of -1 means already released.
 */
#include "devserver/transport/descriptor_connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace devserver {
namespace {

/// The peer is this machine: a loopback address, or the very address it reached.
bool peer_is_same_host(int fd) {
  sockaddr_storage peer{}, local{};
  socklen_t peer_size = sizeof peer, local_size = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      peer.ss_family != local.ss_family)
    return false;
  if (peer.ss_family == AF_INET) {
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    return (ntohl(p.sin_addr.s_addr) >> 24) == 127 || p.sin_addr.s_addr == l.sin_addr.s_addr;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
    return IN6_IS_ADDR_LOOPBACK(&p.sin6_addr) || IN6_ARE_ADDR_EQUAL(&p.sin6_addr, &l.sin6_addr);
  }
  return false;
}

}  // namespace

DescriptorConnection::DescriptorConnection(int fd, std::string local, SocketLoop& loop,
                                           std::vector<std::uint8_t>& read_buffer,
                                           media::MediaServer& server, Done on_done,
                                           std::unique_ptr<HandshakeSlots::Slot> slot,
                                           QDeadlineTimer deadline)
    : MediaConnection(server, std::move(on_done), std::move(slot), deadline),
      fd_(fd),
      loop_(loop),
      read_buffer_(read_buffer) {
  // Media goes out message by message; Nagle would hold each message's tail.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  join(media::Carrier::tcp, std::move(local), peer_is_same_host(fd_));
}

DescriptorConnection::~DescriptorConnection() {
  // The server is told first, while the descriptor is still open unless finish() has closed it; in
  // that case release() does nothing.
  leave();
  release();
}

void DescriptorConnection::start(const QByteArray& first) {
  if (!first.isEmpty()) {
    received(std::span(reinterpret_cast<const std::uint8_t*>(first.constData()),
                       static_cast<std::size_t>(first.size())));
  }
  if (fd_ < 0 || !loop_.add(fd_, *this, EPOLLIN)) return finish();
  watching_ = EPOLLIN;
  // The handshake's answer may not have gone out in full before the descriptor was watched.
  if (closing() || queued_bytes() > 0) flush();
}

void DescriptorConnection::ready(std::uint32_t events) {
  if (fd_ < 0) return;
  // Hang-ups and errors go through read() too: recv() hands over what is still buffered, then
  // reports the end or the error, which leads to lost().
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read();
  if (fd_ >= 0 && (events & EPOLLOUT)) flush();
}

void DescriptorConnection::read() {
  // Bounded per round, so one busy publisher cannot starve the others.
  for (int round = 0; round < 4 && fd_ >= 0; ++round) {
    const ssize_t n = ::recv(fd_, read_buffer_.data(), read_buffer_.size(), 0);
    if (n > 0) {
      received(std::span(read_buffer_.data(), static_cast<std::size_t>(n)));
      // A short read means the socket is drained for now, so another recv() would most likely only
      // return EAGAIN.
      if (static_cast<std::size_t>(n) < read_buffer_.size()) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Either recv() returned 0, the peer's orderly close, or it failed with an error that waiting
    // does not cure.
    return lost();
  }
}

media::OutgoingBytes::WriteResult DescriptorConnection::put(media::OutgoingBytes& queue) {
  if (fd_ < 0) return media::OutgoingBytes::WriteResult::blocked;
  return queue.write_to(fd_);
}

std::optional<std::size_t> DescriptorConnection::put(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return 0;
  ssize_t sent;
  do {
    sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  // The socket buffer is full: 0 makes send_shared() queue the whole message, while nullopt makes
  // it end the connection.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return std::nullopt;
}

void DescriptorConnection::wait_writable(bool wanted) {
  if (fd_ < 0 || watching_ == 0) return;
  const std::uint32_t events = wanted ? EPOLLIN | EPOLLOUT : EPOLLIN;
  // Recorded only once the loop has accepted it, so a failed change is tried again at the next
  // call.
  if (events != watching_ && loop_.modify(fd_, *this, events)) watching_ = events;
}

void DescriptorConnection::hang_up() {
  // Not yet in the loop: start() comes back here once it is.
  if (fd_ < 0 || watching_ == 0) return;
  finish();
}

void DescriptorConnection::release() {
  if (fd_ < 0) return;
  // Leaves the loop before closing, since the system may give the same number to the next
  // descriptor opened.
  if (watching_ != 0) loop_.remove(fd_);
  watching_ = 0;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace devserver
