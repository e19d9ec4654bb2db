#include "devserver/base/socket_loop.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace devserver {

SocketLoop::SocketLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { dispatch(); });
}

SocketLoop::~SocketLoop() {
  notifier_.reset();
  if (epoll_ >= 0) ::close(epoll_);
}

bool SocketLoop::add(int fd, Watcher& watcher, std::uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.ptr = &watcher;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
}

bool SocketLoop::modify(int fd, Watcher& watcher, std::uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.ptr = &watcher;
  return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) == 0;
}

void SocketLoop::remove(int fd) { (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

void SocketLoop::dispatch() {
  // Watchers are removed only from the event loop after this returns (deferred deletes), so
  // the pointers of one batch stay valid while it is handled.
  epoll_event events[128];
  const int n = ::epoll_wait(epoll_, events, static_cast<int>(std::size(events)), 0);
  for (int i = 0; i < n; ++i) static_cast<Watcher*>(events[i].data.ptr)->ready(events[i].events);
}

}  // namespace devserver
