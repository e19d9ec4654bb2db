#pragma once
// Password checks on a thread of their own: PBKDF2 costs tens of milliseconds by design, and on
// the event loop that stalls every web request and media connection behind it. Each verdict
// comes back to the event loop as a queued call on `context`.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QObject;

namespace devserver {

class PasswordWorker {
 public:
  using Verdict = std::function<void(bool matches)>;

  /// Verdicts run on context's thread; at most max_waiting checks wait at once.
  PasswordWorker(QObject* context, std::size_t max_waiting);
  /// Finishes the check under way, drops the waiting ones (their verdicts never run).
  ~PasswordWorker();
  PasswordWorker(const PasswordWorker&) = delete;
  PasswordWorker& operator=(const PasswordWorker&) = delete;

  /// Checks candidate against a hash of hash_password(); false when max_waiting checks are
  /// already waiting (the verdict then never runs).
  bool check(std::string hash, std::string candidate, Verdict verdict);

 private:
  struct Job {
    std::string hash;
    std::string candidate;
    Verdict verdict;
  };
  void run();

  QObject* context_;
  std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace devserver
