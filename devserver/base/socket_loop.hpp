#pragma once
// Readiness of many sockets through one epoll descriptor, watched by a single notifier of the
// Qt event loop. The loop then polls a handful of descriptors per round however many
// connections there are, and learns which ones are ready without walking them all.

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace devserver {

class SocketLoop {
 public:
  class Watcher {
   public:
    /// EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP as reported.
    virtual void ready(std::uint32_t events) = 0;

   protected:
    ~Watcher() = default;
  };

  SocketLoop();
  ~SocketLoop();
  SocketLoop(const SocketLoop&) = delete;
  SocketLoop& operator=(const SocketLoop&) = delete;

  bool valid() const noexcept { return epoll_ >= 0; }
  /// Watches `fd` for `events` (level-triggered). The watcher must stay until remove().
  bool add(int fd, Watcher& watcher, std::uint32_t events);
  bool modify(int fd, Watcher& watcher, std::uint32_t events);
  /// Before the descriptor is closed.
  void remove(int fd);

 private:
  void dispatch();
  int epoll_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace devserver
