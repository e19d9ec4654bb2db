#include "app/broadcast_run.hpp"

#include "ui/element_names.hpp"
#include "ui/input.hpp"

namespace vexa::app {

BroadcastRun::BroadcastRun(ui::Screen& screen, BroadcastPlan plan, PickTitle pick_title)
    : screen_(screen), plan_(std::move(plan)), pick_title_(std::move(pick_title)) {}

BroadcastRun::Outcome BroadcastRun::fail(std::string why) {
  failure_ = std::move(why);
  phase_ = Phase::finished;
  return Outcome::failed;
}

BroadcastRun::Outcome BroadcastRun::poll(double now_ms) {
  auto& button = screen_[el::doPublish_mc];
  const auto state = screen_.state(el::doPublish_mc);
  switch (phase_) {
    case Phase::waiting:
      if (state != el::doPublish_mc.broadcast_start || !button.reachable()) return Outcome::running;
      if (!plan_.title.empty() && !(pick_title_ && pick_title_(plan_.title))) {
        return fail("no title with the stream name " + plan_.title);
      }
      if (!ui::user_click(screen_, el::doPublish_mc.path)) return Outcome::running;
      phase_ = Phase::starting;
      return Outcome::running;
    case Phase::starting:
      // A start that was refused leaves the button where it was; its reason is on the status line.
      if (state == el::doPublish_mc.broadcast_start) return fail("the broadcast did not start");
      if (state != el::doPublish_mc.broadcast_stop) return Outcome::running;
      started_ms_ = now_ms;
      phase_ = Phase::on_air;
      [[fallthrough]];
    case Phase::on_air:
      if (state == el::doPublish_mc.broadcast_passive) link_lost_ = true;
      if (state == el::doPublish_mc.broadcast_stop) link_lost_ = false;
      if (!plan_.for_seconds || now_ms - started_ms_ < *plan_.for_seconds * 1000)
        return Outcome::running;
      // Back at the start without a lost link: the broadcast ended by itself (the server refused
      // the stream); nothing will resume it.
      if (state == el::doPublish_mc.broadcast_start && !link_lost_)
        return fail("the broadcast ended before its time (see the status line)");
      // While the link is being restored the button waits for the resumed broadcast.
      if (state != el::doPublish_mc.broadcast_stop ||
          !ui::user_click(screen_, el::doPublish_mc.path))
        return Outcome::running;
      phase_ = Phase::stopping;
      return Outcome::running;
    case Phase::stopping:
      if (state == el::doPublish_mc.broadcast_stop_processing) return Outcome::running;
      phase_ = Phase::finished;
      return Outcome::done;
    case Phase::finished:
      return failure_.empty() ? Outcome::done : Outcome::failed;
  }
  return Outcome::running;
}

}  // namespace vexa::app
