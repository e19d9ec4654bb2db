#pragma once
// The items of the settings window's lists that are laid out with the window, and the two
// sample-rate lists. This is the one place that chooses them; the presets, the slider pairing
// and the adaptive send control rely on the positions noted here.

#include <vector>

#include "ui/screen.hpp"

namespace vexa::settings_lists {

// Frame rates 30, 24, 15, 7, 1 from position 0: the presets pick 0 (30) to 4 (1).
std::vector<ui::ListItem> fps_items();
// 0 "Camera size priority", 1 frame-rate priority.
std::vector<ui::ListItem> setmode_items();
// 0 "1:1" (follow the capture), 1 "16:9", 2 "4:3".
std::vector<ui::ListItem> size_hosei_items();
// 0 "Image priority", 1 "Motion priority", 2 "Custom".
std::vector<ui::ListItem> quority_items();
// Kilobits per second; 2 holds 1450 (where the motion ladder starts), 3 1250, 4 1024.
std::vector<ui::ListItem> bps_items();
// Picture quality 100 down to 0 in steps of 10.
std::vector<ui::ListItem> qvalue_items();
// Key-frame interval 48 - 6 * position frames (48 ... 6), so that slider value v selects
// position 8 - v / 6 and position p sets the slider to its data.
std::vector<ui::ListItem> keyf_level_items();
inline constexpr double keyf_slider_min = 6;
inline constexpr double keyf_slider_max = 48;
// Input gain 100 - 10 * position (100 ... 0), so that gain v selects position 10 - v / 10.
std::vector<ui::ListItem> input_level_items();

// The sample-rate list of each audio codec: Nellymoser rates in kHz, Speex levels 10 down to 0.
std::vector<ui::ListItem> nellymoser_rate_items();
std::vector<ui::ListItem> speex_rate_items();

// Puts the laid-out lists into window3 (the start-up does this before any handler runs).
void fill_window_lists(ui::Screen& screen);

}  // namespace vexa::settings_lists
