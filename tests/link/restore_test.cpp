// What a successful connection restores from the settings store: the settings window in its
// order with the defaults written for absent keys, the share choices written back, the pointer
// offsets, and one flush.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/link/link_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::StoredValue;
using Positions = std::map<std::string, int>;

// Widget names under window3. The store keys mostly match them, but quality_mc is kept as
// "quority_mc", input_level_list is split into an index key and a data key, and keyf_level_list
// has a second key for its value.
const std::vector<std::string> kLists = {
    "cameradevice", "size_mc",         "fps_mc",        "setmode_mc",      "size_hosei_mc",
    "video_codec",  "keyf_level_list", "quority_mc",    "bps_mc",          "qvalue_mc",
    "sounddevice",  "audiocodec_mc",   "audioreate_mc", "input_level_list"};

class Restore : public LinkFixture {
 protected:
  // Every list of the window somewhere the restore must move it from.
  void scramble() {
    for (const auto& name : kLists) {
      auto& list = win(name);
      list.set_selected_index(static_cast<int>(list.items().size()) - 1);
    }
    at(el::window3.keyf_Slider).set_value(30);
    at(el::window3.aSlider).set_value(20);
    for (int i = 1; i <= 6; ++i) win("video_preset" + std::to_string(i)).set_emphasized(true);
  }
  Positions positions() {
    Positions out;
    for (const auto& name : kLists) out[name] = win(name).selected_index();
    return out;
  }
  std::vector<bool> video_presets() {
    std::vector<bool> out;
    for (int i = 1; i <= 6; ++i)
      out.push_back(win("video_preset" + std::to_string(i)).emphasized());
    return out;
  }
  // Signs in, scrambles the window, connects and lets the connection succeed.
  void connect_once() {
    found();
    scramble();
    ConnectionRecord* nc = press_connect();
    ASSERT_NE(nc, nullptr);
    platform.run_pending();
    nc->succeed();
  }
};

TEST_F(Restore, AnEmptyStoreShowsTheDefaultsAndLeavesThemInTheStore) {
  start();
  connect_once();
  EXPECT_EQ(positions(), (Positions{{"cameradevice", 1},  // "" stored: the list keeps its choice
                                    {"size_mc", 2},
                                    {"fps_mc", 0},
                                    {"setmode_mc", 0},
                                    {"size_hosei_mc", 0},
                                    {"video_codec", 0},
                                    {"keyf_level_list", 4},
                                    {"quority_mc", 0},
                                    {"bps_mc", 2},
                                    {"qvalue_mc", 1},
                                    {"sounddevice", 0},
                                    {"audiocodec_mc", 0},
                                    {"audioreate_mc", 1},
                                    {"input_level_list", 4}}));
  EXPECT_EQ(at(el::window3.keyf_Slider).value(), 24);
  EXPECT_EQ(at(el::window3.aSlider).value(), 60);
  EXPECT_TRUE(at(el::window3.video_codec).enabled());
  EXPECT_EQ(at(el::window3.audioreate_mc).items().size(), 3u);  // the Nellymoser rates
  EXPECT_EQ(at(el::window3).state(), el::window3.page1.name);
  EXPECT_TRUE(at(el::window3.kihon_mode).emphasized());
  EXPECT_FALSE(at(el::window3.syousai_mode).emphasized());
  EXPECT_EQ(video_presets(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_TRUE(at(el::window3.audio_preset1).emphasized());
  EXPECT_FALSE(at(el::window3.audio_preset2).emphasized());
  EXPECT_EQ(st.preset_number_value, "NO1");
  EXPECT_EQ(st.preset_number_Audio_value, "NO1");

  // Flushed once, holding exactly the defaults (presets unwritten) and the share choices.
  EXPECT_EQ(platform.record.flushed(),
            (InMemoryRecordStore::Values{{"cameradevice", std::string()},
                                         {"size_mc", 2.0},
                                         {"fps_mc", 0.0},
                                         {"setmode_mc", 0.0},
                                         {"size_hosei_mc", 0.0},
                                         {"video_codec", 0.0},
                                         {"keyf_level_list", 4.0},
                                         {"keyf_level_list_value", 24.0},
                                         {"quority_mc", 0.0},
                                         {"bps_mc", 2.0},
                                         {"qvalue_mc", 1.0},
                                         {"sounddevice", 0.0},
                                         {"audiocodec_mc", 0.0},
                                         {"audioreate_mc", 1.0},
                                         {"input_level_list_index", 4.0},
                                         {"input_level_list_data", 60.0},
                                         {"kihon_mode", std::string("true")},
                                         {"remote_type_data", std::string("0")},
                                         {"grass_type_data", std::string("0")},
                                         {"broadcastautomode", std::string("0")}}));
}

TEST_F(Restore, TheNextConnectionShowsTheStoredPositionsAZeroIncluded) {
  start();
  connect_once();
  ASSERT_TRUE(ui::user_click(test_app.screen(), "connectButton_mc"));  // disconnect
  platform.run_pending();
  const auto record = platform.record.values();
  scramble();
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  nc->succeed();
  EXPECT_EQ(positions()["fps_mc"], 0);
  EXPECT_EQ(positions()["setmode_mc"], 0);
  EXPECT_EQ(positions()["size_mc"], 2);
  EXPECT_EQ(at(el::window3.keyf_Slider).value(), 24);
  EXPECT_EQ(platform.record.values(), record);
}

TEST_F(Restore, StoredValuesAreShownInTheirOrderAndNothingIsWrittenForThem) {
  const InMemoryRecordStore::Values stored_values = {{"cameradevice", 0.0},
                                                     {"size_mc", 0.0},
                                                     {"fps_mc", 4.0},
                                                     {"setmode_mc", 1.0},
                                                     {"size_hosei_mc", 2.0},
                                                     {"video_codec", 1.0},
                                                     {"keyf_level_list", 0.0},
                                                     {"keyf_level_list_value", 48.0},
                                                     {"quority_mc", 2.0},
                                                     {"bps_mc", 0.0},
                                                     {"qvalue_mc", 0.0},
                                                     {"sounddevice", 0.0},
                                                     {"audiocodec_mc", 1.0},
                                                     {"audioreate_mc", 7.0},
                                                     {"input_level_list_index", 0.0},
                                                     {"input_level_list_data", 100.0},
                                                     {"kihon_mode", std::string("false")},
                                                     {"preset_number", std::string("NO5")},
                                                     {"preset_number_Audio", std::string("NO2")},
                                                     {"remote_pointer_mat_r_offset_x", 12.5},
                                                     {"remote_pointer_mat_r_offset_y", -3.0}};
  platform.record.preload(stored_values);
  start();
  connect_once();
  EXPECT_EQ(positions(), (Positions{{"cameradevice", 0},
                                    {"size_mc", 0},
                                    {"fps_mc", 4},
                                    {"setmode_mc", 1},
                                    {"size_hosei_mc", 2},
                                    {"video_codec", 1},
                                    {"keyf_level_list", 0},
                                    {"quority_mc", 2},
                                    {"bps_mc", 0},
                                    {"qvalue_mc", 0},
                                    {"sounddevice", 0},
                                    {"audiocodec_mc", 1},
                                    {"audioreate_mc", 7},
                                    {"input_level_list", 0}}));
  EXPECT_EQ(at(el::window3.keyf_Slider).value(), 48);
  EXPECT_EQ(at(el::window3.aSlider).value(), 100);
  EXPECT_EQ(at(el::window3.audioreate_mc).items().size(),
            11u);  // rebuilt for Speex before the rate is chosen
  // "Custom" quality: the quality-mode rule leaves both lists usable.
  EXPECT_TRUE(at(el::window3.bps_mc).enabled());
  EXPECT_TRUE(at(el::window3.qvalue_mc).enabled());
  EXPECT_EQ(at(el::window3).state(), el::window3.page2.name);
  EXPECT_TRUE(at(el::window3.syousai_mode).emphasized());
  EXPECT_FALSE(at(el::window3.kihon_mode).emphasized());
  EXPECT_EQ(video_presets(), (std::vector<bool>{false, false, false, false, true, false}));
  EXPECT_EQ(st.preset_number_value, "NO5");
  EXPECT_TRUE(at(el::window3.audio_preset2).emphasized());
  EXPECT_EQ(st.preset_number_Audio_value, "NO2");
  EXPECT_EQ(st.remote_pointer_mat_r_offset_x, 12.5);
  EXPECT_EQ(st.remote_pointer_mat_r_offset_y, -3.0);
  for (const auto& [key, value] : stored_values) EXPECT_EQ(stored(key), value) << key;
}

TEST_F(Restore, UnknownPresetMarksEmphasizeNothingAndOnlyTheVideoMarkIsCleared) {
  platform.record.preload(
      {{"preset_number", std::string("NO7")}, {"preset_number_Audio", std::string("NO3")}});
  start();
  connect_once();
  EXPECT_EQ(video_presets(), std::vector<bool>(6, false));
  EXPECT_FALSE(at(el::window3.audio_preset1).emphasized());
  EXPECT_FALSE(at(el::window3.audio_preset2).emphasized());
  EXPECT_EQ(st.preset_number_value, "");
  EXPECT_EQ(st.preset_number_Audio_value, "");
  EXPECT_EQ(stored("preset_number"), StoredValue(std::string()));
  EXPECT_EQ(stored("preset_number_Audio"), StoredValue(std::string("NO3")));
}

TEST_F(Restore, OneStoredInputLevelKeyKeepsTheOtherUnwritten) {
  platform.record.preload({{"input_level_list_index", 2.0}});
  start();
  connect_once();
  EXPECT_EQ(at(el::window3.input_level_list).selected_index(), 2);
  EXPECT_EQ(at(el::window3.aSlider).value(), 20);  // as the user left it
  EXPECT_FALSE(stored("input_level_list_data").has_value());
}

TEST_F(Restore, ADesktopWithATranscoderDefaultsToH264Main) {
  start();
  sign_in(true, true);
  rtmp.connection(0).succeed();
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  nc->succeed();
  EXPECT_EQ(at(el::window3.video_codec).selected_index(), 2);
  EXPECT_EQ(stored("video_codec"), StoredValue(2.0));
}

TEST_F(Restore, OnAPhoneTheCodecEndsAtZeroAndDisabledWhateverWasStored) {
  platform.record.preload({{"video_codec", 2.0}});
  start("iPhone5,2");
  connect_once();
  EXPECT_EQ(at(el::window3.video_codec).selected_index(), 0);
  EXPECT_FALSE(at(el::window3.video_codec).enabled());
  EXPECT_EQ(at(el::window3.video_codec).format(), st.tf2_disenabled);
  EXPECT_EQ(stored("video_codec"), StoredValue(0.0));
  // Phone defaults of the absent keys.
  EXPECT_EQ(at(el::window3.cameradevice).selected_index(), 0);
  EXPECT_EQ(at(el::window3.fps_mc).selected_index(), 3);
  EXPECT_EQ(at(el::window3.qvalue_mc).selected_index(), 2);
  EXPECT_EQ(stored("fps_mc"), StoredValue(3.0));
  EXPECT_EQ(stored("qvalue_mc"), StoredValue(2.0));
}

TEST_F(Restore, TheShareChoicesAreWrittenAsTexts) {
  start();
  found();
  at(el::mail_and_copy_window.remote_type).set_selected_index(2);
  at(el::mail_and_copy_window.grass_type).set_selected_index(1);
  at(el::mail_and_copy_window.broadcastautomode_mc).set_selected_index(1);
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  nc->succeed();
  EXPECT_EQ(platform.record.flushed().at("remote_type_data"), StoredValue(std::string("2")));
  EXPECT_EQ(platform.record.flushed().at("grass_type_data"), StoredValue(std::string("1")));
  EXPECT_EQ(platform.record.flushed().at("broadcastautomode"), StoredValue(std::string("1")));
}

TEST_F(Restore, AFailedFlushShowsTheStoresMessage) {
  start();
  found();
  // Armed before the press, because the flush happens when the connection succeeds.
  platform.record.set_flush_failure("disk full");
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  platform.run_pending();
  nc->succeed();
  // rfind with position 0 can match only at the very start, so a result of 0 means the prompt
  // begins with this text. What follows the opening bracket is left unchecked.
  EXPECT_EQ(prompt().rfind("エラーが発生しました.記憶域設定をご確認ください.(", 0), 0u) << prompt();
  // The values stay in memory for the next flush.
  EXPECT_EQ(stored("size_mc"), StoredValue(2.0));
}

}  // namespace
}  // namespace vexa::test
