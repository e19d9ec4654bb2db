#include "devserver/http/descriptor_wire.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <iterator>

namespace devserver::http {
namespace {
// What may wait unread: a request is small, and a peer that sends more than this while its
// request is answered waits until the connection reads again.
constexpr std::size_t inbound_limit_bytes = 64 * 1024;
constexpr std::size_t gather_pieces = 16;

ssize_t gathered_write(int fd, iovec* pieces, std::size_t count, int flags) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = count;
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT | flags);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::size_t DescriptorWire::Piece::size() const {
  if (file) return file->size();
  return shared ? shared->size() : own.size();
}

std::span<const std::uint8_t> DescriptorWire::Piece::rest() const {
  if (shared) return std::span(*shared).subspan(offset);
  return std::span(reinterpret_cast<const std::uint8_t*>(own.data()), own.size()).subspan(offset);
}

DescriptorWire::DescriptorWire(int fd, SocketLoop& loop) : fd_(fd), loop_(loop) {
  // sendfile(2) cannot be told to spare the process SIGPIPE as send(2) can (MSG_NOSIGNAL): a
  // viewer gone in the middle of a segment must end its connection with EPIPE, not the server.
  static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)sigpipe_ignored;
  if (fd_ < 0) return;
  // sendfile has no flag of its own for this.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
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
  if (fd_ >= 0 && (events & EPOLLOUT) && flush() && on_sent) on_sent();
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

void DescriptorWire::send(std::string head, const SharedBody& body,
                          const std::shared_ptr<const MemoryFile>& file) {
  if (fd_ < 0 || closing_) return;
  const bool idle = queue_.empty();
  if (file && file->size() > 0) {
    queue(Piece{std::move(head), nullptr, nullptr, 0});
    queue(Piece{{}, nullptr, file, 0});
    if (idle) flush();
    return;
  }
  const auto body_bytes = body ? std::span(*body) : std::span<const std::uint8_t>();
  std::size_t head_sent = 0, body_sent = 0;
  if (idle) {
    // Most responses go out whole, here, in one call, and nothing is queued.
    iovec pieces[2] = {{head.data(), head.size()},
                       {const_cast<std::uint8_t*>(body_bytes.data()), body_bytes.size()}};
    const ssize_t sent = gathered_write(fd_, pieces, body_bytes.empty() ? 1 : 2, 0);
    if (sent < 0 && !would_block()) return end();
    const std::size_t taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    head_sent = std::min(taken, head.size());
    body_sent = taken - head_sent;
  }
  if (head_sent < head.size()) queue(Piece{std::move(head), nullptr, nullptr, head_sent});
  if (body_sent < body_bytes.size()) queue(Piece{{}, body, nullptr, body_sent});
  watch();
}

void DescriptorWire::queue(Piece piece) {
  unsent_ += piece.size() - piece.offset;
  queue_.push_back(std::move(piece));
}

bool DescriptorWire::flush() {
  bool progress = false;
  while (fd_ >= 0 && !queue_.empty()) {
    ssize_t sent;
    Piece& front = queue_.front();
    if (front.file) {
      auto offset = static_cast<off_t>(front.offset);
      do {
        sent = ::sendfile(fd_, front.file->fd(), &offset, front.size() - front.offset);
      } while (sent < 0 && errno == EINTR);
      if (sent == 0) sent = -1;  // the file is shorter than it said: never sent in full
    } else {
      iovec pieces[gather_pieces];
      std::size_t count = 0;
      auto it = queue_.begin();
      for (; it != queue_.end() && !it->file && count < gather_pieces; ++it, ++count) {
        const auto rest = it->rest();
        pieces[count] = {const_cast<std::uint8_t*>(rest.data()), rest.size()};
      }
      // A file follows: its first bytes join these in one segment.
      sent = gathered_write(fd_, pieces, count, it != queue_.end() ? MSG_MORE : 0);
    }
    if (sent < 0 && would_block()) break;
    if (sent < 0) {
      end();
      return progress;
    }
    auto left = static_cast<std::size_t>(sent);
    unsent_ -= left;
    progress = progress || left > 0;
    while (left > 0) {
      Piece& p = queue_.front();
      const std::size_t rest = p.size() - p.offset;
      if (left < rest) {
        p.offset += left;
        break;
      }
      left -= rest;
      queue_.pop_front();
    }
  }
  if (fd_ < 0) return progress;
  watch();
  if (queue_.empty() && closing_) end();
  return progress;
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
