#pragma once
// The instructor's controls over the full-screen return video: the stop/move toggle and nine
// arrows, the two pointer buttons and the pointer drag, and the text panel. Each sends a
// command through "remote_msg" or writes the pointer slot.

#include <string_view>

#include "assist/drag.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct Context;
class Channels;

class Controls {
 public:
  Controls(Context& ctx, Channels& channels) : ctx_(ctx), channels_(channels) {}

  void stop_move_check();
  void remote_arow_Center() { arrow("Center"); }
  void remote_arow_Right() { arrow("Right"); }
  void remote_arow_Left() { arrow("Left"); }
  void remote_arow_Up() { arrow("Up"); }
  void remote_arow_Dwon() { arrow("Dwon"); }
  void remote_arow_UpLeft() { arrow("UpLeft"); }
  void remote_arow_UpRight() { arrow("UpRight"); }
  void remote_arow_DwonRight() { arrow("DwonRight"); }
  void remote_arow_DwonLeft() { arrow("DwonLeft"); }
  // One of the nine by its button name ("Center", "DwonLeft", ...).
  void arrow(std::string_view button);

  void remote_pointer_l_on();
  void remote_pointer_s_on();
  void remote_pointer_move_event_start(const ui::UiEvent& event);
  void remote_pointer_move_event_move(const ui::UiEvent& event);
  void remote_pointer_move_event_stop(const ui::UiEvent& event);

  void remote_text_mc_on();
  void remote_text_s_clsbt_func();
  void remote_text_s_sendbt_func();

 private:
  void pointer_button(double icon_size, const char* command);
  void own_camera_alpha(double alpha);
  void write_pointer_slot(double x, double y);
  void show_controls(bool visible);

  Context& ctx_;
  Channels& channels_;
  Drag icon_drag_;
};

}  // namespace vexa
