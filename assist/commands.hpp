#pragma once
// What a text from the peer does: one command of the fixed vocabulary, or, matching none, a
// text message shown on screen. Also the field user's arrow panel, the received-pointer layer
// with its calibration, and the instructor's pointer pad in glasses mode.

#include <string>

#include "assist/drag.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct Context;
struct AssistState;
class ViewSize;
class Channels;
class SettingsStore;

class Commands {
 public:
  Commands(Context& ctx, AssistState& own, ViewSize& view_size, Channels& channels,
           SettingsStore& settings)
      : ctx_(ctx), own_(own), view_size_(view_size), channels_(channels), settings_(settings) {}

  // One decoded text that passed the "remote_msg" filter.
  void remote_resive_msg(const std::string& text);
  void remote_pointer_mat_s_grass_size();

  // Dragging the received-pointer layer while calibrating (attached by "pc_s" only).
  void remote_pointer_mat_r_event_move(const ui::UiEvent& event);
  void remote_pointer_mat_r_event_start(const ui::UiEvent& event);
  void remote_pointer_mat_r_event_stop(const ui::UiEvent& event);

 private:
  void place_arrow_panel();
  bool run_arrow_command(const std::string& text);
  bool run_exact_command(const std::string& text);
  bool run_keyword_command(const std::string& text);
  void show_text_message(const std::string& text);

  void show_received_pointer(double icon_size);
  void hide_received_pointer();
  void close_text();
  void set_height_command(const std::string& text);
  void reset_view_command();
  void bar_on_video_bottom();
  void answer_video_request();
  void lock_command(const std::string& text, bool lock);

  bool calibration_possible() const;
  void calibration_start();
  void calibration_end();
  void calibration_reset();
  void attach_calibration_handlers(bool attach);
  void layer_home();
  bool store_offsets();
  void show_in_both(const std::string& text);
  void show_overlay_text(const std::string& text);

  Context& ctx_;
  AssistState& own_;
  ViewSize& view_size_;
  Channels& channels_;
  SettingsStore& settings_;
  Drag layer_drag_;
};

}  // namespace vexa
