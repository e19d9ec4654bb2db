#include "devserver/web/password_worker.hpp"

#include <QMetaObject>
#include <QObject>

#include "devserver/base/secret.hpp"

namespace devserver {

PasswordWorker::PasswordWorker(QObject* context, std::size_t max_waiting)
    : context_(context), max_waiting_(max_waiting), thread_([this] { run(); }) {}

PasswordWorker::~PasswordWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

bool PasswordWorker::check(std::string hash, std::string candidate, Verdict verdict) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= max_waiting_) return false;
    jobs_.push_back({std::move(hash), std::move(candidate), std::move(verdict)});
  }
  wake_.notify_one();
  return true;
}

void PasswordWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const bool matches = verify_password_hash(job.hash, job.candidate);
    // Queued: the verdict runs on the event loop, never here. One posted before the owner is
    // destroyed still runs; what it calls must check that its own target is alive.
    QMetaObject::invokeMethod(
        context_, [verdict = std::move(job.verdict), matches] { verdict(matches); },
        Qt::QueuedConnection);
  }
}

}  // namespace devserver
