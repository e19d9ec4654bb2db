#pragma once
// What cameras and microphones share: their consumers, and the thread that captures while
// there are any.

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/capture_clock.hpp"

namespace vexa::media {

// Consumers added and removed on the owner thread, read by the capture thread.
template <typename Sink>
class SinkList {
 public:
  void add(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
  }
  void remove(const Sink* sink) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [sink](const auto& s) { return s.get() == sink; });
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return sinks_.empty();
  }
  // A copy: a sink removed meanwhile stays alive until the capture thread is done with it.
  std::vector<std::shared_ptr<Sink>> snapshot() const {
    std::lock_guard lock(mutex_);
    return sinks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Sink>> sinks_;
};

// A capture thread that runs its loop until stopped; the loop sleeps on wake().
class CaptureThread {
 public:
  CaptureThread() = default;
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;
  ~CaptureThread() { stop(); }

  // Owner thread. Starts the loop unless it runs; stop() waits for it to return.
  void start(std::function<void()> loop) {
    if (thread_.joinable()) return;
    wake_.reset();
    thread_ = std::thread(std::move(loop));
  }
  void stop() {
    if (!thread_.joinable()) return;
    wake_.request_stop();
    thread_.join();
  }
  bool running() const { return thread_.joinable(); }
  Wake& wake() { return wake_; }

 private:
  Wake wake_;
  std::thread thread_;
};

}  // namespace vexa::media
