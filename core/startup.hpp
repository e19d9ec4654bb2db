#pragma once
// The start-up routine: runs once, when the screen and all its elements exist. It builds the
// state, creates every timer and HTTP client, classifies the platform, fills the client's own
// lists, attaches the handlers, shows the signed-out look and starts the sign-in.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "core/core_state.hpp"

namespace vexa {

class App;

class Startup {
 public:
  explicit Startup(App& app) : app_(app) {}
  void run();
  bool done() const { return done_; }

 private:
  using TimerField = CoreState::TimerPtr CoreState::*;
  void create_timers(std::initializer_list<std::pair<TimerField, int>> table);
  void apply_network_state();
  void classify_platform();
  void place_overlays();
  void apply_start_parameters();
  void raise_stacking_order();
  void record_send_video_geometry();
  void record_return_video_geometry();
  void fill_codec_and_size_lists();
  void create_web_views();
  void fill_device_lists();
  void build_text_formats();
  void make_captions();
  void reset_remote_assist_look();

  App& app_;
  bool done_ = false;
  std::map<std::string, std::string> parameters_;  // taken from the host, applied later
};

}  // namespace vexa
