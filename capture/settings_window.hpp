#pragma once
// The settings window `window3`: opening and closing, its two pages, the quality-mode rule, the
// audio-codec rebuild and the pairing of the two sliders with their lists.

#include "ui/name.hpp"

namespace vexa {

struct Context;
class CaptureConfig;

class SettingsWindow {
 public:
  SettingsWindow(Context& ctx, CaptureConfig& config) : ctx_(ctx), config_(config) {}

  void fl_window3_mat();             // settings button: open, only once the speed test ended
  void window3_mat_close_enabled();  // close without applying
  void doseting();                   // apply: run the capture configuration

  void kihon_mode_change();    // basic page
  void syousai_mode_change();  // detailed page
  bool detailed_page_showing() const;

  void quority_change();
  void audiocodec_change();

  void changeHandler();                // aSlider moved
  void input_level_list_change();      // input_level_list chosen
  void changeHandler_keyfps();         // keyf_Slider moved
  void changeHandler_keyfps_change();  // keyf_level_list chosen

 private:
  void show_page(bool detailed);
  // The slider at v selects list position top - v / step (whole part); a chosen item moves the
  // slider to its data.
  void slider_moved(ui::Name slider, ui::Name list, double top, double step);
  void list_chosen(ui::Name list, ui::Name slider);

  Context& ctx_;
  CaptureConfig& config_;
};

}  // namespace vexa
