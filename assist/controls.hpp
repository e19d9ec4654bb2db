#pragma once
// The instructor's controls over the full-screen return video: the stop/move toggle and nine
// arrows, the two pointer buttons and the pointer drag, and the text panel. Each sends a
// command through "remote_msg" or writes the pointer slot.

#include <string_view>

#include "assist/drag.hpp"
#include "ui/element_names.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct Context;
struct AssistState;
class Channels;

class Controls {
 public:
  Controls(Context& ctx, AssistState& own, Channels& channels)
      : ctx_(ctx), own_(own), channels_(channels) {}

  void stop_move_check();
  void remote_arow_Center() { arrow(el::remote_stop_move.Center); }
  void remote_arow_Right() { arrow(el::remote_stop_move.Right); }
  void remote_arow_Left() { arrow(el::remote_stop_move.Left); }
  void remote_arow_Up() { arrow(el::remote_stop_move.Up); }
  void remote_arow_Dwon() { arrow(el::remote_stop_move.Dwon); }
  void remote_arow_UpLeft() { arrow(el::remote_stop_move.UpLeft); }
  void remote_arow_UpRight() { arrow(el::remote_stop_move.UpRight); }
  void remote_arow_DwonRight() { arrow(el::remote_stop_move.DwonRight); }
  void remote_arow_DwonLeft() { arrow(el::remote_stop_move.DwonLeft); }
  // One of the nine by its button name ("Center", "DwonLeft", ...).
  void arrow(ui::Name button);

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
  AssistState& own_;
  Channels& channels_;
  Drag icon_drag_;
};

}  // namespace vexa
