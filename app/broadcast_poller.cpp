/*
 * Drives a BroadcastRun from a repeating timer, feeding it the client's clock in milliseconds, and
 * turns its first outcome other than running into the exit code of the event loop.
 */
#include "app/broadcast_poller.hpp"

#include <QCoreApplication>
#include <cstdio>

#include "app/terminal.hpp"

namespace vexa::app {

BroadcastPoller::BroadcastPoller(ui::Screen& screen, BroadcastPlan plan,
                                 BroadcastRun::PickTitle pick_title,
                                 const QElapsedTimer& since_start, QObject* loop)
    : run_(screen, std::move(plan), std::move(pick_title)), since_start_(since_start) {
  QObject::connect(&timer_, &QTimer::timeout, loop, [this] { poll(); });
  timer_.start(50);
}

void BroadcastPoller::poll() {
  const auto outcome = run_.poll(static_cast<double>(since_start_.elapsed()));
  if (outcome == BroadcastRun::Outcome::running) return;
  // Stopped first, so no later tick can print the failure or ask for the exit again.
  timer_.stop();
  if (outcome == BroadcastRun::Outcome::failed) {
    std::fprintf(terminal(), "vexa-encoder: --broadcast: %s\n", run_.failure().c_str());
  }
  QCoreApplication::exit(outcome == BroadcastRun::Outcome::done ? 0 : 1);
}

}  // namespace vexa::app
