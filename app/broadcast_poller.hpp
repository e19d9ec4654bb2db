#pragma once
// --broadcast on the event loop: the run is polled every 50 ms and, once it is over, ends the
// client with 0 when it is done and 1 (said on standard error) when it failed.

#include <QElapsedTimer>
#include <QTimer>

#include "app/broadcast_run.hpp"

namespace vexa::app {

class BroadcastPoller {
 public:
  // `since_start` is the client's clock, running from its start.
  BroadcastPoller(ui::Screen& screen, BroadcastPlan plan, BroadcastRun::PickTitle pick_title,
                  const QElapsedTimer& since_start, QObject* loop);

 private:
  void poll();

  BroadcastRun run_;
  const QElapsedTimer& since_start_;
  QTimer timer_;
};

}  // namespace vexa::app
