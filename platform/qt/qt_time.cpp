/*
 * Runs the client's repeating timers and deferred work on the Qt event loop, each timeout calling
 * whatever handler is set at that moment.
 */
#include "platform/qt/qt_time.hpp"

#include <QDateTime>
#include <QMetaObject>

namespace vexa::platform::qt {

double QtClock::now_ms() const { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); }

QtTimer::QtTimer(int delay_ms, std::function<void()> handler) : handler_(std::move(handler)) {
  timer_.setInterval(delay_ms);
  timer_.setSingleShot(false);
  // Qt's default coarse timers may be off by 5%, which is 50 ms on a 1000 ms delay.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (!handler_) return;
    auto handler = handler_;  // the handler may replace itself
    handler();
  });
}

std::unique_ptr<Timer> QtTimerService::create(int delay_ms, std::function<void()> handler) {
  return std::make_unique<QtTimer>(delay_ms, std::move(handler));
}

void QtEventQueue::post(std::function<void()> task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace vexa::platform::qt
