// Video and audio presets, the quick choice, the quality-mode rule, the pages and the sliders.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/capture/capture_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// A row gives the state before a preset is applied and the positions expected afterwards. In these
// rows the device and quality_choice pick the column, while the transcoder changes nothing but the
// codec, and that just on the desktop.
struct PresetCase {
  const char* device;  // "" desktop, else a phone's description
  bool quality_choice;
  bool transcoder;
  int preset;
  int size, quality, fps;
  int keyf_position;  // -1: left where it was
  // The slider value that belongs to keyf_position: the position is 8 - value / 6 cut to a whole
  // number, so 42 gives 1 and 30 gives 3. A row with -1 expects the starting value 12.
  double keyf_value;
  int quority, bps;  // bps -1: left where it was
  int codec;
  bool codec_enabled;
};

// The two iPhone descriptions fall into different power classes: preset 3 gives size position 6
// with motion priority on the first, but size position 2 with the keyf controls untouched on the
// second.
constexpr const char* iphone_high = "iPhone5,2 iOS 9";
constexpr const char* iphone_low = "iPhone4,1 iOS 7";
constexpr const char* android = "Linux; Android 12";

// Every preset of the four columns and both power classes; keyf/bps before the click are 6/12
// and 7, so "left where it was" shows.
const PresetCase preset_cases[] = {
    {iphone_high, false, false, 1, 2, 2, 3, 1, 42, 0, -1, 0, false},
    {iphone_high, false, false, 2, 2, 2, 2, 3, 30, 0, -1, 0, false},
    {iphone_high, false, false, 3, 6, 1, 2, 3, 30, 1, 2, 0, false},
    {iphone_high, false, false, 4, 1, 3, 3, 0, 48, 0, -1, 0, false},
    {iphone_high, false, false, 5, 1, 2, 2, 3, 30, 0, -1, 0, false},
    {iphone_high, false, false, 6, 5, 1, 2, 3, 30, 1, 2, 0, false},
    {iphone_low, false, false, 3, 2, 1, 2, -1, 12, 0, -1, 0, false},
    {iphone_low, false, false, 6, 1, 1, 2, 4, 24, 0, -1, 0, false},
    {iphone_low, false, true, 1, 2, 2, 3, 1, 42, 0, -1, 0, false},
    {android, false, true, 1, 2, 2, 3, 1, 42, 0, -1, 0, false},
    {android, false, false, 2, 2, 2, 2, 3, 30, 0, -1, 0, false},
    {android, false, false, 3, 6, 1, 2, 3, 30, 0, -1, 0, false},
    {android, false, false, 4, 1, 3, 3, 0, 48, 0, -1, 0, false},
    {android, false, false, 5, 1, 2, 2, 3, 30, 0, -1, 0, false},
    {android, false, false, 6, 5, 1, 2, 3, 30, 0, -1, 0, false},
    {android, true, false, 1, 6, 2, 4, 1, 42, 0, -1, 0, false},
    {android, true, false, 2, 6, 2, 3, 3, 30, 0, -1, 0, false},
    {android, true, false, 3, 9, 2, 3, 3, 30, 0, -1, 0, false},
    {android, true, false, 4, 5, 2, 4, 0, 48, 0, -1, 0, false},
    {android, true, false, 5, 5, 2, 3, 3, 30, 0, -1, 0, false},
    {android, true, false, 6, 7, 2, 3, 3, 30, 0, -1, 0, false},
    {"", false, false, 1, 6, 4, 3, 1, 42, 0, -1, 0, true},
    {"", false, false, 2, 6, 3, 2, 3, 30, 0, -1, 0, true},
    {"", false, false, 3, 6, 1, 0, 3, 30, 0, -1, 0, true},
    {"", false, false, 4, 5, 4, 3, 0, 48, 0, -1, 0, true},
    {"", false, false, 5, 5, 3, 2, 3, 30, 0, -1, 0, true},
    {"", false, false, 6, 5, 1, 0, 3, 30, 0, -1, 0, true},
    {"", true, true, 1, 6, 4, 3, 1, 42, 0, -1, 2, true},  // the desktop has no quality column
    {"", false, true, 6, 5, 1, 0, 3, 30, 0, -1, 2, true},
};

class VideoPresets : public CaptureFixture, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(VideoPresets, SelectThePositionsOfTheirColumnAndMarkThemselves) {
  const PresetCase& c = GetParam();
  start(c.device);
  st.FFMPEG_transcodeenabled = c.transcoder;
  at(el::window3.ugoki_fast_bt).set_selected(!c.quality_choice);
  at(el::window3.hinshitsu_fast_bt).set_selected(c.quality_choice);
  at(el::window3.setmode_mc).set_selected_index(1);
  // Position 6 and value 12 agree, as 8 - 12 / 6 = 6. With a mismatched pair, a row that expects
  // both untouched could fail merely because list and slider had been brought into line.
  at(el::window3.keyf_level_list).set_selected_index(6);
  at(el::window3.keyf_Slider).set_value(12);
  at(el::window3.bps_mc).set_selected_index(7);
  // Starts at 2 because no row expects that position, so the 0 or 1 read afterwards must have been
  // written by the preset. In the same way setmode_mc starts at 1 and must end at 0.
  at(el::window3.quority_mc).set_selected_index(2);
  // Marks some other preset first, 2 when preset 1 is under test and 1 otherwise, so the loop at
  // the end also proves that the old mark is taken away.
  win("video_preset" + std::to_string(c.preset == 1 ? 2 : 1)).set_emphasized(true);

  app.capture.presets.video_preset_set(c.preset);

  EXPECT_EQ(pos("size_mc"), c.size);
  EXPECT_EQ(pos("qvalue_mc"), c.quality);
  EXPECT_EQ(pos("fps_mc"), c.fps);
  EXPECT_EQ(pos("keyf_level_list"), c.keyf_position < 0 ? 6 : c.keyf_position);
  EXPECT_EQ(at(el::window3.keyf_Slider).value(), c.keyf_value);
  EXPECT_EQ(pos("quority_mc"), c.quority);
  EXPECT_EQ(pos("bps_mc"), c.bps < 0 ? 7 : c.bps);
  EXPECT_EQ(pos("setmode_mc"), 0);
  EXPECT_EQ(pos("video_codec"), c.codec);
  EXPECT_EQ(at(el::window3.video_codec).enabled(), c.codec_enabled);
  // The quality-mode rule ran for the new mode.
  EXPECT_EQ(at(el::window3.bps_mc).enabled(), c.quority == 1);
  // The rows end in mode 0 or 1, where exactly one of the two lists is enabled. Mode 2 enables
  // both and is covered by QualityModeRuleEnablesTheListsOfEachMode.
  EXPECT_EQ(at(el::window3.qvalue_mc).enabled(), c.quority != 1);
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(win("video_preset" + std::to_string(i)).emphasized(), i == c.preset) << i;
  EXPECT_EQ(st.preset_number_value, "NO" + std::to_string(c.preset));
}

INSTANTIATE_TEST_SUITE_P(AllColumns, VideoPresets, ::testing::ValuesIn(preset_cases));

class Presets : public CaptureFixture {};

// Preset 2 has size position 2 in one android column and 6 in the other, so the size tells which
// column was applied. A click on a quick choice applies the emphasized preset again, and the mark
// stays NO2 because the preset number itself has not changed.
TEST_F(Presets, QuickChoiceReappliesTheEmphasizedPresetInTheOtherAndroidColumn) {
  start(android);
  app.capture.presets.video_preset2_set();
  EXPECT_EQ(pos("size_mc"), 2);
  at(el::window3).set_visible(true);
  click("window3/hinshitsu_fast_bt");
  EXPECT_TRUE(at(el::window3.hinshitsu_fast_bt).selected());
  EXPECT_FALSE(at(el::window3.ugoki_fast_bt).selected());
  EXPECT_EQ(pos("size_mc"), 6);  // 640x360
  EXPECT_EQ(pos("qvalue_mc"), 2);
  EXPECT_EQ(pos("fps_mc"), 3);
  EXPECT_EQ(st.preset_number_value, "NO2");
  click("window3/ugoki_fast_bt");
  EXPECT_EQ(pos("size_mc"), 2);
  EXPECT_FALSE(at(el::window3.hinshitsu_fast_bt).selected());
}

// No preset has been applied since start(), so there is nothing to apply again: the size set by
// hand stays and no preset mark is written.
TEST_F(Presets, QuickChoiceWithoutAnEmphasizedPresetChangesNoPosition) {
  start(android);
  at(el::window3.size_mc).set_selected_index(3);
  app.capture.presets.hinshitsu_fast_bt_function();
  EXPECT_EQ(pos("size_mc"), 3);
  EXPECT_EQ(st.preset_number_value, "");
}

struct AudioCase {
  bool remote_assist;
  int preset;
  int codec;
  std::size_t rates;
  std::string rate_data;
};

TEST_F(Presets, AudioPresetsPickTheCodecByRemoteAssistanceAndTheirRate) {
  start();
  const AudioCase cases[] = {{false, 1, 0, 3, "11"},
                             {false, 2, 0, 3, "44"},
                             {true, 1, 1, 11, "9"},
                             {true, 2, 1, 11, "10"}};
  // The cases share one App, so the third also proves that switching remote assistance on moves
  // the codec from 0 to 1 and swaps three rates for eleven.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.remote_assist << " " << c.preset);
    remote_assist(c.remote_assist);
    app.capture.presets.audio_preset_set(c.preset);
    EXPECT_EQ(pos("audiocodec_mc"), c.codec);
    ASSERT_EQ(at(el::window3.audioreate_mc).items().size(), c.rates);
    ASSERT_NE(at(el::window3.audioreate_mc).selected_item(), nullptr);
    EXPECT_EQ(at(el::window3.audioreate_mc).selected_item()->data, c.rate_data);
    EXPECT_EQ(at(el::window3.audio_preset1).emphasized(), c.preset == 1);
    EXPECT_EQ(at(el::window3.audio_preset2).emphasized(), c.preset == 2);
    EXPECT_EQ(st.preset_number_Audio_value, "NO" + std::to_string(c.preset));
  }
}

TEST_F(Presets, ChoosingSpeexRebuildsTheRateListWithElevenLevelsTenFirst) {
  start();
  at(el::window3).set_visible(true);
  // audiocodec_mc is hidden on the basic page, so the detailed page is brought up before the user
  // picks a codec there.
  app.capture.window.syousai_mode_change();
  choose("audiocodec_mc", 1);
  const auto& items = at(el::window3.audioreate_mc).items();
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items.front(), (ui::ListItem{"レベル10:42.2kHz", "10"}));
  EXPECT_EQ(items.back(), (ui::ListItem{"レベル0:3.95kHz", "0"}));
  EXPECT_EQ(pos("audioreate_mc"), -1);  // emptied first: the caller selects a rate next
  choose("audiocodec_mc", 0);
  EXPECT_EQ(at(el::window3.audioreate_mc).items().size(), 3u);
}

TEST_F(Presets, QualityModeRuleEnablesTheListsOfEachMode) {
  start();
  struct Case {
    int mode;
    bool bps, qvalue;
  };
  // Run in this order on one window, so a step cannot rely on the lists' earlier state: the
  // quality list that mode 1 disables has to come back in mode 2.
  for (const auto& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, true}}) {
    at(el::window3.quority_mc).set_selected_index(c.mode);
    app.capture.window.quority_change();
    EXPECT_EQ(at(el::window3.bps_mc).enabled(), c.bps) << c.mode;
    EXPECT_EQ(at(el::window3.qvalue_mc).enabled(), c.qvalue) << c.mode;
  }
}

TEST_F(Presets, SlidersAndListsFollowEachOther) {
  start();
  auto& window = app.capture.window;
  // The position is 10 - value / 10 cut to a whole number: 55 gives 4.5 and so 4, and 0 gives 10.
  // The other way round, position 2 holds 80.
  at(el::window3.aSlider).set_value(55);
  window.changeHandler();
  EXPECT_EQ(pos("input_level_list"), 4);
  at(el::window3.aSlider).set_value(0);
  window.changeHandler();
  EXPECT_EQ(pos("input_level_list"), 10);
  at(el::window3.input_level_list).set_selected_index(2);
  window.input_level_list_change();
  EXPECT_EQ(at(el::window3.aSlider).value(), 80);

  at(el::window3.keyf_level_list).set_selected_index(3);
  window.changeHandler_keyfps_change();
  EXPECT_EQ(at(el::window3.keyf_Slider).value(), 30);  // position 3's data
  // The position is 8 - value / 6 cut to a whole number. 31 gives 2.83 and so 2; the way back puts
  // that item's own data on the slider, which may differ from 31 but must still give 2. Otherwise
  // list and slider could drift apart as they answer each other.
  for (const auto& [value, position] :
       {std::pair{48.0, 0}, {42.0, 1}, {31.0, 2}, {24.0, 4}, {6.0, 7}}) {
    at(el::window3.keyf_Slider).set_value(value);
    window.changeHandler_keyfps();
    EXPECT_EQ(pos("keyf_level_list"), position) << value;
    // And back: the chosen item's data lands in the same position again.
    window.changeHandler_keyfps_change();
    window.changeHandler_keyfps();
    EXPECT_EQ(pos("keyf_level_list"), position) << value;
  }
}

TEST_F(Presets, PagesShowOppositeControlsAndKeepTheSharedOnes) {
  start();
  auto& window = app.capture.window;
  const std::vector<std::string> basic = {"syousai_mode",  "video_preset1", "video_preset6",
                                          "audio_preset2", "ugoki_fast_bt", "hinshitsu_fast_bt"};
  const std::vector<std::string> detailed = {
      "kihon_mode",    "video_codec",   "size_mc",      "fps_mc",      "quority_mc",
      "bps_mc",        "qvalue_mc",     "setmode_mc",   "keyf_Slider", "keyf_level_list",
      "size_hosei_mc", "audiocodec_mc", "audioreate_mc"};
  const std::vector<std::string> shared = {"cameradevice", "sounddevice", "input_level_list",
                                           "aSlider", "doSeting"};
  // Goes to the detailed page twice, so the second visit shows that the handler brings back what
  // the basic page had hidden.
  for (bool to_detailed : {true, false, true}) {
    if (to_detailed) {
      window.syousai_mode_change();
    } else {
      window.kihon_mode_change();
    }
    EXPECT_EQ(at(el::window3).state(),
              to_detailed ? el::window3.page2.name : el::window3.page1.name);
    for (const auto& n : basic) EXPECT_EQ(win(n).visible(), !to_detailed) << n;
    for (const auto& n : detailed) EXPECT_EQ(win(n).visible(), to_detailed) << n;
    for (const auto& n : shared) EXPECT_TRUE(win(n).visible()) << n;
    EXPECT_EQ(window.detailed_page_showing(), to_detailed);
  }
}

TEST_F(Presets, TheWindowOpensOnlyAfterTheSpeedTest) {
  start();
  at(el::setup_mc).set_visible(true);
  click("setup_mc");  // "passive" after start-up
  EXPECT_FALSE(at(el::window3).visible());
  // Set by hand here; in a full run it is the end of the speed test that makes the button active.
  at(el::setup_mc).set_state(el::setup_mc.active.name);
  click("setup_mc");
  EXPECT_TRUE(at(el::window3).visible());
  EXPECT_EQ(test_app.screen().stacking_order().back()->name(), "window3");
  click("window3/subwindow_close");
  EXPECT_FALSE(at(el::window3).visible());
}

}  // namespace
}  // namespace vexa::test
