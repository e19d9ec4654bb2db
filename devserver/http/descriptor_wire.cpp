#include "devserver/http/descriptor_wire.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace devserver::http {
namespace {
// What may wait unread: a request is small, and a peer that sends more than this while its
// request is answered waits until the connection reads again.
constexpr std::size_t inbound_limit_bytes = 64 * 1024;
constexpr std::size_t gather_pieces = 16;

ssize_t gathered_write(int fd, iovec* pieces, std::size_t count) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = count;
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::span<const std::uint8_t> DescriptorWire::Piece::rest() const {
  if (shared) return std::span(*shared).subspan(offset);
  return std::span(reinterpret_cast<const std::uint8_t*>(own.data()), own.size()).subspan(offset);
}

DescriptorWire::DescriptorWire(int fd, SocketLoop& loop) : fd_(fd), loop_(loop) {
  if (fd_ < 0) return;
  if (!loop_.add(fd_, *this, EPOLLIN)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  watching_ = EPOLLIN;
}

DescriptorWire::~DescriptorWire() {
  if (fd_ < 0) return;
  loop_.remove(fd_);
  ::close(fd_);
}

void DescriptorWire::ready(std::uint32_t events) {
  if (fd_ >= 0 && (events & EPOLLOUT)) flush();
  if (fd_ < 0 || !(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  if (watching_ & EPOLLIN) return receive();
  // Reading paused: a hang-up or an error still ends the wire (it would be reported again
  // and again otherwise).
  if (events & (EPOLLHUP | EPOLLERR)) end();
}

void DescriptorWire::receive() {
  std::size_t got = 0;
  while (inbound_.size() < inbound_limit_bytes) {
    char buffer[16 * 1024];
    const std::size_t want = std::min(sizeof buffer, inbound_limit_bytes - inbound_.size());
    const ssize_t n = ::recv(fd_, buffer, want, 0);
    if (n > 0) {
      inbound_.append(buffer, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < want) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block()) break;
    peer_done_ = true;  // closed, or reset
    break;
  }
  watch();
  if (got > 0 && on_readable) on_readable();
  if (peer_done_) end();
}

std::size_t DescriptorWire::read(std::string& into, std::size_t max_bytes) {
  const std::size_t n = std::min(max_bytes, inbound_.size());
  if (n == 0) return 0;
  if (into.empty() && n == inbound_.size()) {
    into.swap(inbound_);
    inbound_.clear();
  } else {
    into.append(inbound_, 0, n);
    inbound_.erase(0, n);
  }
  watch();  // reading goes on if it had paused
  return n;
}

void DescriptorWire::send(std::string_view head, const SharedBody& body) {
  if (fd_ < 0 || closing_) return;
  const auto head_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  const auto body_bytes = body ? std::span(*body) : std::span<const std::uint8_t>();
  if (!queue_.empty()) {
    queue(head_bytes, &head, nullptr);
    queue(body_bytes, nullptr, body);
    return watch();
  }
  // Most responses go out whole, here, in one call.
  iovec pieces[2] = {{const_cast<std::uint8_t*>(head_bytes.data()), head_bytes.size()},
                     {const_cast<std::uint8_t*>(body_bytes.data()), body_bytes.size()}};
  const ssize_t sent = gathered_write(fd_, pieces, body_bytes.empty() ? 1 : 2);
  if (sent < 0 && !would_block()) return end();
  std::size_t taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  const std::size_t from_head = std::min(taken, head_bytes.size());
  queue(head_bytes.subspan(from_head), &head, nullptr);
  queue(body_bytes.subspan(std::min(taken - from_head, body_bytes.size())), nullptr, body);
  watch();
}

void DescriptorWire::queue(std::span<const std::uint8_t> bytes, const std::string_view* own,
                           const SharedBody& shared) {
  if (bytes.empty()) return;
  Piece piece;
  if (own) {
    piece.own.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    piece.shared = shared;
    piece.offset = static_cast<std::size_t>(bytes.data() - shared->data());
  }
  queue_.push_back(std::move(piece));
  unsent_ += bytes.size();
}

void DescriptorWire::flush() {
  bool progress = false;
  while (!queue_.empty()) {
    iovec pieces[gather_pieces];
    std::size_t count = 0;
    for (auto it = queue_.begin(); it != queue_.end() && count < gather_pieces; ++it, ++count) {
      const auto rest = it->rest();
      pieces[count] = {const_cast<std::uint8_t*>(rest.data()), rest.size()};
    }
    const ssize_t sent = gathered_write(fd_, pieces, count);
    if (sent < 0 && would_block()) break;
    if (sent < 0) return end();
    auto left = static_cast<std::size_t>(sent);
    unsent_ -= left;
    progress = progress || left > 0;
    while (left > 0) {
      Piece& front = queue_.front();
      const std::size_t size = front.rest().size();
      if (left < size) {
        front.offset += left;
        break;
      }
      left -= size;
      queue_.pop_front();
    }
  }
  watch();
  if (queue_.empty() && closing_) return end();
  if (progress && on_sent) on_sent();
}

void DescriptorWire::close_when_sent() {
  if (fd_ < 0) return;
  closing_ = true;
  if (queue_.empty()) end();
}

void DescriptorWire::abort() { end(); }

void DescriptorWire::watch() {
  if (fd_ < 0) return;
  std::uint32_t events = 0;
  if (inbound_.size() < inbound_limit_bytes && !peer_done_ && !closing_) events |= EPOLLIN;
  if (!queue_.empty()) events |= EPOLLOUT;
  if (events != watching_ && loop_.modify(fd_, *this, events)) watching_ = events;
}

void DescriptorWire::end() {
  if (fd_ < 0) return;
  loop_.remove(fd_);
  ::close(fd_);
  fd_ = -1;
  watching_ = 0;
  queue_.clear();
  unsent_ = 0;
  if (on_ended) on_ended();
}

}  // namespace devserver::http
