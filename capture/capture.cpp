/*
 * Connects the settings window, the presets and the speed test to the screen. Clicks and changes
 * are routed by element path to the behaviour object that handles them, and the two speed-test
 * timers get their handlers in the same step. No decision is taken here; the handlers carry no
 * event data and read what they need themselves.
 */
#include "capture/capture.hpp"

#include <functional>
#include <string>

#include "capture/settings_lists.hpp"
#include "core/app.hpp"

namespace vexa {

void CaptureBehaviours::wire() {
  auto& s = app.screen;
  using ui::EventType;
  const auto on = [&s](const std::string& path, EventType type, std::function<void()> handler) {
    // The screen passes an event to its handlers; this wrapper drops it, so plain calls without
    // arguments can be attached.
    s.on(path, type, [handler = std::move(handler)](const ui::UiEvent&) { handler(); });
  };

  // The lists are filled before the change handlers below are attached, so filling them cannot run
  // those handlers.
  settings_lists::fill_window_lists(s);

  on("setup_mc", EventType::click, [this] { window.fl_window3_mat(); });
  on("window3/subwindow_close", EventType::click, [this] { window.window3_mat_close_enabled(); });
  on("window3/doSeting", EventType::click, [this] { window.doseting(); });
  on("window3/syousai_mode", EventType::click, [this] { window.syousai_mode_change(); });
  on("window3/kihon_mode", EventType::click, [this] { window.kihon_mode_change(); });
  for (int i = 1; i <= 6; ++i) {
    // The number is captured by value, because the loop variable is gone by the time a button is
    // clicked.
    on("window3/video_preset" + std::to_string(i), EventType::click,
       [this, i] { presets.video_preset_set(i); });
  }
  on("window3/audio_preset1", EventType::click, [this] { presets.audio_preset1_set(); });
  on("window3/audio_preset2", EventType::click, [this] { presets.audio_preset2_set(); });
  on("window3/ugoki_fast_bt", EventType::click, [this] { presets.ugoki_fast_bt_function(); });
  on("window3/hinshitsu_fast_bt", EventType::click,
     [this] { presets.hinshitsu_fast_bt_function(); });
  on("window3/aSlider", EventType::change, [this] { window.changeHandler(); });
  on("window3/input_level_list", EventType::change, [this] { window.input_level_list_change(); });
  on("window3/keyf_level_list", EventType::change,
     [this] { window.changeHandler_keyfps_change(); });
  on("window3/keyf_Slider", EventType::change, [this] { window.changeHandler_keyfps(); });
  on("window3/audiocodec_mc", EventType::change, [this] { window.audiocodec_change(); });
  on("window3/quority_mc", EventType::change, [this] { window.quority_change(); });

  on("speed_mat_mc/doUpdate", EventType::click, [this] { speed_test.doUpdateValue(); });
  // The timer is looked up once, here: one that does not exist yet would stay without a handler.
  if (auto& t = app.state.connect_eventTimer)
    t->set_handler([this] { speed_test.connect_eventTime(); });
  if (auto& t = app.state.connect_eventTimer_fast)
    t->set_handler([this] { speed_test.connect_eventTime_fast(); });
}

}  // namespace vexa
