#pragma once
// Bounded waits on Qt's event loop, and a platform::EventQueue on it that counts turns.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <memory>

#include "platform/timers.hpp"

namespace vexa::test {

// Runs the event loop until pred() holds or timeout_ms pass; returns pred().
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeout_ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!pred()) QThread::usleep(200);
  }
  return true;
}

// Runs the event loop for ms.
inline void spin_ms(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Posts to Qt's queue; counts the tasks that ran, so a test can tell "later turn" from "inside".
class QtQueue final : public platform::EventQueue {
 public:
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ran = ran_, task = std::move(task)] {
          ++*ran;
          task();
        },
        Qt::QueuedConnection);
  }
  int ran() const { return *ran_; }

 private:
  std::shared_ptr<int> ran_ = std::make_shared<int>(0);
};

}  // namespace vexa::test
