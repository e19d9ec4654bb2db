/*
 * Opens and closes the settings window and keeps its dependent controls in step. Opening hides the
 * web view and both ways of closing bring it back, but only doseting runs the capture
 * configuration. List handlers act on the selected item's data, while slider handlers compute a
 * list position from the slider's value.
 */
#include "capture/settings_window.hpp"

#include <cmath>

#include "capture/capture_config.hpp"
#include "capture/list_select.hpp"
#include "capture/settings_lists.hpp"
#include "core/context.hpp"
#include "core/settings_window_table.hpp"
#include "core/text_formats.hpp"
#include "ui/element_names.hpp"
#include "views/web_views.hpp"

namespace vexa {

// Does nothing until setup_mc is active, the state that SpeedTest::closing_steps sets.
void SettingsWindow::fl_window3_mat() {
  if (!ctx_.screen.in_state(el::setup_mc.active)) return;
  webView_visible_false(ctx_);
  auto& window = ctx_.screen[el::window3];
  ctx_.screen.raise_to_top(window);
  window.set_visible(true);
}

void SettingsWindow::window3_mat_close_enabled() {
  ctx_.screen[el::window3].set_visible(false);
  webView_visible_true(ctx_);
}

void SettingsWindow::doseting() {
  ctx_.screen[el::window3].set_visible(false);
  config_.startCamera();
  webView_visible_true(ctx_);
}

void SettingsWindow::kihon_mode_change() { show_page(false); }

void SettingsWindow::syousai_mode_change() { show_page(true); }

void SettingsWindow::show_page(bool detailed) {
  auto& win3 = ctx_.screen[el::window3];
  ctx_.screen.set_state(detailed ? el::window3.page2 : el::window3.page1);
  for (const auto& c : settings_window::controls) {
    // A control that the table assigns to neither of these pages keeps its visibility.
    if (c.page == settings_window::Page::basic) win3[c.name].set_visible(!detailed);
    if (c.page == settings_window::Page::detailed) win3[c.name].set_visible(detailed);
  }
}

// Judged by a button's visibility instead of a stored flag, so it holds only while the table shows
// kihon_mode on the detailed page alone.
bool SettingsWindow::detailed_page_showing() const {
  return ctx_.screen[el::window3.kihon_mode].visible();
}

// With nothing selected the mode is empty and no branch matches: both controls keep their state
// and only fontsize runs.
void SettingsWindow::quority_change() {
  auto& win3 = ctx_.screen[el::window3];
  auto& bps = win3[el::window3.bps_mc];
  auto& qvalue = win3[el::window3.qvalue_mc];
  const std::string mode = lists::selected_data(win3[el::window3.quority_mc]);
  if (mode == "Image priority") {
    bps.set_enabled(false);
    qvalue.set_enabled(true);
  } else if (mode == "Motion priority") {
    bps.set_enabled(true);
    qvalue.set_enabled(false);
  } else if (mode == "Custom") {
    bps.set_enabled(true);
    bps.set_format(ctx_.state.tf2);
    qvalue.set_enabled(true);
  }
  fontsize(ctx_);
}

// Selects no rate after the rebuild; a caller that needs one selects it afterwards, as the audio
// presets do. Other codec data leaves the rates untouched.
void SettingsWindow::audiocodec_change() {
  auto& win3 = ctx_.screen[el::window3];
  const std::string codec = lists::selected_data(win3[el::window3.audiocodec_mc]);
  auto& rates = win3[el::window3.audioreate_mc];
  if (codec == "NELLYMOSER") {
    rates.clear_items();
    rates.set_items(settings_lists::nellymoser_rate_items());
  } else if (codec == "SPEEX") {
    rates.clear_items();
    rates.set_items(settings_lists::speex_rate_items());
  }
}

void SettingsWindow::changeHandler() {
  slider_moved(el::window3.aSlider, el::window3.input_level_list, 10, 10);
}

void SettingsWindow::input_level_list_change() {
  list_chosen(el::window3.input_level_list, el::window3.aSlider);
}

void SettingsWindow::changeHandler_keyfps() {
  slider_moved(el::window3.keyf_Slider, el::window3.keyf_level_list, 8, 6);
}

void SettingsWindow::changeHandler_keyfps_change() {
  list_chosen(el::window3.keyf_level_list, el::window3.keyf_Slider);
}

void SettingsWindow::slider_moved(ui::Name slider, ui::Name list, double top, double step) {
  auto& win3 = ctx_.screen[el::window3];
  // Truncating gives the whole number that select_if_in_list requires. With top 10 and step 10, a
  // slider at 65 gives 3.5, so position 3, the item 70: between two steps the list shows the
  // higher one.
  lists::select_if_in_list(win3[list], std::trunc(top - win3[slider].value() / step));
}

// The slider lands exactly on a step, so converting back yields the same position and the pair
// cannot drift. An item whose data is no number leaves the slider alone.
void SettingsWindow::list_chosen(ui::Name list, ui::Name slider) {
  auto& win3 = ctx_.screen[el::window3];
  if (const auto value = lists::selected_number(win3[list])) win3[slider].set_value(*value);
}

}  // namespace vexa
