/*
 * Builds the item lists of the settings window and loads them at start-up. Each item pairs a shown
 * label with a data string that handlers compare or read as a number, while presets and sliders
 * address items by position, so both data and order matter. The two sample-rate lists are not
 * loaded here; they are swapped in when the audio codec changes.
 */
#include "capture/settings_lists.hpp"

#include <string>
#include <utility>

#include "ui/element_names.hpp"

namespace vexa::settings_lists {

namespace {

// The number alone becomes the data, and prefix and suffix dress only the label: 30 with "fps"
// gives label "30fps" and data "30". The order of values is the order of the list.
std::vector<ui::ListItem> numbered(std::initializer_list<int> values, const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<ui::ListItem> items;
  for (const int v : values) {
    const std::string data = std::to_string(v);
    items.push_back({prefix + data + suffix, data});
  }
  return items;
}

}  // namespace

std::vector<ui::ListItem> fps_items() { return numbered({30, 24, 15, 7, 1}, "", "fps"); }

std::vector<ui::ListItem> setmode_items() {
  return {{"サイズ優先", "Camera size priority"}, {"フレームレート優先", "Frame rate priority"}};
}

std::vector<ui::ListItem> size_hosei_items() {
  return {{"カメラに合わせる", "1:1"}, {"16:9", "16:9"}, {"4:3", "4:3"}};
}

// SettingsWindow::quority_change compares these data strings literally; a spelling changed only
// here would match none of its branches.
std::vector<ui::ListItem> quority_items() {
  return {{"画質優先", "Image priority"}, {"動き優先", "Motion priority"}, {"カスタム", "Custom"}};
}

std::vector<ui::ListItem> bps_items() {
  return numbered({3000, 2000, 1450, 1250, 1024, 800, 600, 400, 300, 200, 128}, "", "kbps");
}

std::vector<ui::ListItem> qvalue_items() {
  return numbered({100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}, "画質", "");
}

// The even step of 6 is what lets the slider compute a position: 24 gives 8 - 24 / 6 = 4, the item
// holding 24.
std::vector<ui::ListItem> keyf_level_items() {
  return numbered({48, 42, 36, 30, 24, 18, 12, 6}, "", "フレーム毎");
}

// Steps of 10 serve aSlider in the same way: 60 gives 10 - 60 / 10 = 4, the item holding 60.
std::vector<ui::ListItem> input_level_items() {
  return numbered({100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}, "入力レベル", "");
}

std::vector<ui::ListItem> nellymoser_rate_items() {
  return {{"44kHz", "44"}, {"11kHz", "11"}, {"8kHz", "8"}};
}

// Position is 10 minus the level, so the audio presets' positions 0 and 1 mean levels 10 and 9.
std::vector<ui::ListItem> speex_rate_items() {
  return {{"レベル10:42.2kHz", "10"}, {"レベル9:34.2kHz", "9"}, {"レベル8:27.8kHz", "8"},
          {"レベル7:23.8kHz", "7"},   {"レベル6:20.6kHz", "6"}, {"レベル5:16.8kHz", "5"},
          {"レベル4:12.8kHz", "4"},   {"レベル3:9.80kHz", "3"}, {"レベル2:7.75kHz", "2"},
          {"レベル1:5.75kHz", "1"},   {"レベル0:3.95kHz", "0"}};
}

void fill_window_lists(ui::Screen& screen) {
  auto& win3 = screen[el::window3];
  win3[el::window3.fps_mc].set_items(fps_items());
  win3[el::window3.setmode_mc].set_items(setmode_items());
  win3[el::window3.size_hosei_mc].set_items(size_hosei_items());
  win3[el::window3.quority_mc].set_items(quority_items());
  win3[el::window3.bps_mc].set_items(bps_items());
  win3[el::window3.qvalue_mc].set_items(qvalue_items());
  win3[el::window3.keyf_level_list].set_items(keyf_level_items());
  win3[el::window3.input_level_list].set_items(input_level_items());
  win3[el::window3.keyf_Slider].set_range(keyf_slider_min, keyf_slider_max);
  win3[el::window3.aSlider].set_range(0, 100);
  // What the window shows before the first connection restores the stored choices.
  const auto& w = el::window3;
  for (const auto& [name, position] :
       std::initializer_list<std::pair<ui::Name, int>>{{w.fps_mc, 0},
                                                       {w.setmode_mc, 0},
                                                       {w.size_hosei_mc, 0},
                                                       {w.quority_mc, 0},
                                                       {w.bps_mc, 2},
                                                       {w.qvalue_mc, 1},
                                                       {w.keyf_level_list, 4},
                                                       {w.input_level_list, 4}}) {
    // Sets the index directly, without the range check of select_if_in_list, so each position
    // above must exist in its list. Position 2 of bps_mc is 1450 and position 1 of qvalue_mc is
    // 90.
    win3[name].set_selected_index(position);
  }
  // Both sliders start on the data of position 4 in their paired lists, 24 and 60, so each pair
  // agrees from the start.
  win3[el::window3.keyf_Slider].set_value(24);
  win3[el::window3.aSlider].set_value(60);
}

}  // namespace vexa::settings_lists
