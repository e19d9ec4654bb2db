#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace vexa::test {

// Runs the event loop until done() holds or the time is up; returns done().
inline bool run_until(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

}  // namespace vexa::test
