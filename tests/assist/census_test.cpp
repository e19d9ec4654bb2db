// The platform census of "os_so" on a desktop client: iOS participants switch the quality
// settings, and a running broadcast restarts with them.

#include <string>
#include <vector>

#include "tests/assist/assist_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Texts = std::vector<std::string>;

// A desktop client whose five quality lists stand at the known positions 1, 2, 3, 1, 5, so that a
// test can see whether they were changed, saved or restored.
class CensusTest : public AssistFixture {
 protected:
  CensusTest() {
    st().Capabilities_os = "PC";
    auto& win3 = at(el::window3);
    win3[el::window3.audiocodec_mc].set_selected_index(1);
    win3[el::window3.video_codec].set_selected_index(2);
    win3[el::window3.qvalue_mc].set_selected_index(3);
    win3[el::window3.fps_mc].set_selected_index(1);
    win3[el::window3.size_mc].set_selected_index(5);
  }
  // One sync of os_so with these slots (the others gone).
  void census(const platform::AmfSlots& slots) {
    // The slots are replaced before the sync, and the change list names at most one of them. A
    // count of three therefore has to come from the object's data, not from the list of changes.
    so("os_so").data = slots;
    so("os_so").sync({{"change", slots.empty() ? "" : slots.begin()->first, {}}});
    // Recorded after each sync even if the prompt stayed the same, so prompts holds one entry per
    // census() call.
    prompts.push_back(at(el::prompt).text());
  }
  // The order is that of the constructor: audio codec, video codec, quality, frame rate, size. The
  // expected vectors in the tests rely on it.
  std::vector<int> positions() {
    auto& win3 = at(el::window3);
    return {win3[el::window3.audiocodec_mc].selected_index(),
            win3[el::window3.video_codec].selected_index(),
            win3[el::window3.qvalue_mc].selected_index(), win3[el::window3.fps_mc].selected_index(),
            win3[el::window3.size_mc].selected_index()};
  }
  Texts prompts;
};

// A key is the user, "_", the channel, ";" and a number. Of these six slots, three count.
const platform::AmfSlots three_ios = {{"bob_ch01;1", "iOS"},
                                      {"carol_ch01;2", "iOS"},
                                      {"dave_ch01;3", "iOS"},
                                      // Not counted: another platform, this user, another channel.
                                      {"erin_ch01;4", "Android"},
                                      {"alice_ch01;5", "iOS"},
                                      {"frank_ch02;6", "iOS"}};

TEST_F(CensusTest, FirstSyncAnnouncesTheJoinAndLaterSyncsTheCountEvenWhenUnchanged) {
  const std::string publish_look = at(el::doPublish_mc).state();
  census(three_ios);
  census(three_ios);
  // Two of the three leave, so the count drops to 1 without the restore that a count of 0 brings.
  census({{"bob_ch01;1", "iOS"}});
  EXPECT_EQ(prompts, (Texts{"iOSユーザー3名 が参加しましたので,最適な品質設定に変更しました.",
                            "iOSユーザー3名になりました.", "iOSユーザー1名になりました."}));
  EXPECT_EQ(st().ios_totalvalue, 1);
  EXPECT_TRUE(st().iOS_detected);
  // While an iOS user is there, the codec list is moved to its first entry and locked.
  EXPECT_EQ(at(el::window3.video_codec).selected_index(), 0);
  EXPECT_FALSE(at(el::window3.video_codec).enabled());
  // Saved once, at the first detection.
  EXPECT_EQ((std::vector<int>{st().Audio_Codec_iOS_beforValue, st().Video_Codec_iOS_beforValue,
                              st().qvalue_mc_iOS_beforValue, st().fps_mc_iOS_beforValue,
                              st().size_mc_iOS_beforValue}),
            (std::vector<int>{1, 2, 3, 1, 5}));
  EXPECT_EQ(at(el::doPublish_mc).state(), publish_look);  // not broadcasting: nothing stopped
}

TEST_F(CensusTest, DepartureRestoresTheSettingsAndSaysSo) {
  census(three_ios);
  // A change made while iOS users are present is not kept: the departure brings back the saved 3,
  // not this 0.
  at(el::window3.qvalue_mc).set_selected_index(0);
  census({});
  EXPECT_EQ(prompts.back(), "iOSユーザーが退出しましたので,品質設定を変更しました.");
  EXPECT_EQ(positions(), (std::vector<int>{1, 2, 3, 1, 5}));
  EXPECT_TRUE(at(el::window3.video_codec).enabled());
  EXPECT_FALSE(st().iOS_detected);
  // With nobody seen before, no iOS slot only enables the list.
  at(el::prompt).set_text("unchanged");
  census({});
  EXPECT_EQ(at(el::prompt).text(), "unchanged");
}

TEST_F(CensusTest, ABroadcastRestartsOnFirstDetectionAndOnDepartureOnly) {
  // The button shows what a press would do, so broadcast_stop stands for a running broadcast and
  // broadcast_start for a stopped one.
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  census(three_ios);
  EXPECT_EQ(at(el::doPublish_mc).state(),
            el::doPublish_mc.broadcast_start.name);  // stopped, nothing queued
  // The restart is left to this timer, so at this point the broadcast is stopped and waiting.
  EXPECT_TRUE(st().auto_publish_ID->running());
  // Puts the broadcast back by hand and clears the timer; otherwise the running() check after the
  // second census would still see the first restart.
  st().auto_publish_ID->stop();
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  census(three_ios);
  EXPECT_EQ(at(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_FALSE(st().auto_publish_ID->running());
  census({});
  EXPECT_EQ(at(el::doPublish_mc).state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_TRUE(st().auto_publish_ID->running());
}

TEST_F(CensusTest, OnlyADesktopClientTakesTheCensus) {
  for (const char* os : {"iOS", "Android"}) {
    st().Capabilities_os = os;
    // A marker text, so that any prompt written by the census would show.
    at(el::prompt).set_text("unchanged");
    census(three_ios);
    EXPECT_EQ(at(el::prompt).text(), "unchanged") << os;
    EXPECT_FALSE(st().iOS_detected) << os;
    // Position 2 is the one the constructor set, so the codec was not touched.
    EXPECT_EQ(at(el::window3.video_codec).selected_index(), 2) << os;
  }
}

}  // namespace
}  // namespace vexa::test
