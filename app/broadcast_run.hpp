#pragma once
// The headless broadcast of --broadcast: presses the publish button as the user would, once it
// first becomes usable (after the speed test), and with --for presses it again that long after
// the start; done once that stop has completed. It only looks at the screen model, so it runs on
// any clock and is polled by the event loop.

#include <functional>
#include <optional>
#include <string>

#include "ui/screen.hpp"

namespace vexa::app {

struct BroadcastPlan {
  std::string title;                  // stream name to choose first; empty: the chosen title
  std::optional<double> for_seconds;  // none: broadcast until the client ends
};

class BroadcastRun {
 public:
  // Chooses the title with this stream name as the title picker would; false when there is none.
  using PickTitle = std::function<bool(const std::string& s_name)>;

  enum class Outcome { running, done, failed };

  BroadcastRun(ui::Screen& screen, BroadcastPlan plan, PickTitle pick_title);

  // Looks at the publish button and acts; call it on every turn or every few tens of ms.
  Outcome poll(double now_ms);
  // Why it failed, for the operator.
  const std::string& failure() const { return failure_; }

 private:
  enum class Phase { waiting, starting, on_air, stopping, finished };
  Outcome fail(std::string why);

  ui::Screen& screen_;
  BroadcastPlan plan_;
  PickTitle pick_title_;
  Phase phase_ = Phase::waiting;
  double started_ms_ = 0;
  bool link_lost_ = false;  // the button fell back to passive while on air
  std::string failure_;
};

}  // namespace vexa::app
