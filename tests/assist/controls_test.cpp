// The instructor's controls: arrows in stop and move mode, the pointer buttons and the pointer
// drag with its bounds, the text panel.

#include <string>
#include <vector>

#include "tests/assist/assist_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Texts = std::vector<std::string>;
using Lines = std::vector<std::string>;

class ControlsTest : public AssistFixture {
 protected:
  // The peer is announced before the mode changes, and the log is emptied last so that tests see
  // just their own sends. This runs before SetUp in GoogleTest, so the base constructor must
  // already have the application running.
  ControlsTest() {
    announce_bob();
    app().views.full_screen.remote_fullscreen_switch();  // instructor mode shows the controls
    rtmp.take_log();
  }
  bool click(const std::string& path) { return ui::user_click(test_app.screen(), path); }
  // The order of the names fixes the indices used by the tests: 0 is Center and 8 is DwonLeft.
  // all_off repeats their number, nine.
  std::vector<std::string> arrow_states() {
    std::vector<std::string> out;
    for (const char* b :
         {"Center", "Right", "Left", "Up", "Dwon", "UpLeft", "UpRight", "DwonRight", "DwonLeft"}) {
      out.push_back(at_path(std::string("remote_stop_move/") + b).state());
    }
    return out;
  }
  std::vector<std::string> all_off() { return std::vector<std::string>(9, "off"); }
  bool pointer(ui::EventType type, double x, double y) {
    return test_app.screen().deliver("remote_pointer_mat_s/remote_pointer_icon", {type, x, y});
  }
  ui::Element& icon() { return at(el::remote_pointer_mat_s.remote_pointer_icon); }
};

TEST_F(ControlsTest, PressingAnArrowTwiceSendsEnterThenNoenter) {
  ASSERT_TRUE(click("remote_stop_move/Right"));
  EXPECT_EQ(at(el::remote_stop_move.Right).state(), el::remote_stop_move.Right.on.name);
  ASSERT_TRUE(click("remote_stop_move/Right"));
  EXPECT_EQ(take_sent(), (Texts{"stop_right_enter", "stop_right_noenter"}));
  EXPECT_EQ(arrow_states(), all_off());
}

// No noenter is sent for the arrow left behind, because on the receiving side an enter text
// already turns the other indicators off. Center has no direction in its text, hence move_enter.
TEST_F(ControlsTest, SwitchingArrowsInMoveModeSendsOnlyTheNewEnter) {
  ASSERT_TRUE(click("remote_stop_move/stop_move_bt"));
  EXPECT_EQ(at(el::remote_stop_move.stop_move_bt).state(),
            el::remote_stop_move.stop_move_bt.active.name);
  EXPECT_FALSE(st().remote_jyoutai_stop_flag);
  ASSERT_TRUE(click("remote_stop_move/Up"));
  ASSERT_TRUE(click("remote_stop_move/Left"));
  ASSERT_TRUE(click("remote_stop_move/Center"));
  ASSERT_TRUE(click("remote_stop_move/DwonLeft"));
  EXPECT_EQ(take_sent(), (Texts{"all_reset", "move_up_enter", "move_left_enter", "move_enter",
                                "move_dwonleft_enter"}));
  auto expected = all_off();
  expected[8] = "on";
  EXPECT_EQ(arrow_states(), expected);
}

// Each toggle sends all_reset and clears the own arrows, so no arrow of the old mode stays lit on
// either side. The mode is read when an arrow is pressed.
TEST_F(ControlsTest, TheToggleTurnsTheArrowsOffAndTheNextArrowUsesTheNewMode) {
  ASSERT_TRUE(click("remote_stop_move/UpRight"));
  ASSERT_TRUE(click("remote_stop_move/stop_move_bt"));
  EXPECT_EQ(arrow_states(), all_off());
  ASSERT_TRUE(click("remote_stop_move/DwonRight"));
  ASSERT_TRUE(click("remote_stop_move/stop_move_bt"));
  ASSERT_TRUE(click("remote_stop_move/Dwon"));
  EXPECT_EQ(take_sent(), (Texts{"stop_upright_enter", "all_reset", "move_dwonright_enter",
                                "all_reset", "stop_dwon_enter"}));
  EXPECT_EQ(at(el::remote_stop_move.stop_move_bt).state(),
            el::remote_stop_move.stop_move_bt.passive.name);
  EXPECT_TRUE(st().remote_jyoutai_stop_flag);
}

// Pressing the size in use turns the pad off, pressing the other one resizes it and keeps it on.
// While the pad is on, the camera view and its mat are faded to 0.3.
TEST_F(ControlsTest, PointerButtonsTurnThePadOnResizeItAndTurnItOff) {
  auto& pad = at(el::remote_pointer_mat_s);
  icon().set_x(200);
  icon().set_y(100);
  ASSERT_TRUE(click("remote_pointer_l"));
  EXPECT_TRUE(pad.visible());
  EXPECT_EQ(icon().width(), 145);
  EXPECT_EQ(at(el::videoCamera).alpha(), 0.3);
  EXPECT_EQ(at(el::video_mat).alpha(), 0.3);
  // Turning on writes a position at once, one unit less on each axis than the icon was given: 200,
  // 100 becomes 199,99. The resize and the switch-off below write none.
  EXPECT_EQ(take_lines("c1/pointer"), (Lines{R"(c1/pointer set alice_ch01;bob_s = "199,99")"}));

  ASSERT_TRUE(click("remote_pointer_s"));  // large, then small: stays, icon halves
  EXPECT_TRUE(pad.visible());
  EXPECT_EQ(icon().width(), 72.5);
  EXPECT_EQ(icon().height(), 72.5);
  ASSERT_TRUE(click("remote_pointer_s"));  // small again: off
  EXPECT_FALSE(pad.visible());
  EXPECT_EQ(at(el::videoCamera).alpha(), 1);
  EXPECT_EQ(take_sent(), (Texts{"remote_pointer_l", "remote_pointer_s", "remote_pointer_off"}));
  EXPECT_EQ(take_lines("c1/pointer"), Lines{});

  ASSERT_TRUE(click("remote_pointer_s"));
  ASSERT_TRUE(click("remote_pointer_l"));
  ASSERT_TRUE(click("remote_pointer_l"));
  EXPECT_FALSE(pad.visible());
  EXPECT_EQ(take_sent(), (Texts{"remote_pointer_s", "remote_pointer_l", "remote_pointer_off"}));
  // A camera faded by hand stays faded when the pointer goes off.
  st().send_video_view_updown_valpha_flag = true;
  ASSERT_TRUE(click("remote_pointer_l"));
  ASSERT_TRUE(click("remote_pointer_l"));
  EXPECT_EQ(at(el::videoCamera).alpha(), 0.3);
}

TEST_F(ControlsTest, TurningThePointerOnLaysThePadOutForThePeersGlasses) {
  so("grasstype_so").remote_change("bob_ch01;bob_s", "Android_EMBT35_LOCK");
  // Spoils the layout after the slot has been handled, so the right rectangle must come from the
  // button press.
  at(el::remote_pointer_mat_s).set_rect({0, 0, 10, 10});
  ASSERT_TRUE(click("remote_pointer_l"));
  EXPECT_EQ(at(el::remote_pointer_mat_s).rect(), (ui::Rect{366, 180, 290, 163}));
  EXPECT_TRUE(at(el::remote_pointer_mat_s.remote_pointer_mat_backline).visible());
}

TEST_F(ControlsTest, DraggingPastTheFrameEdgesPinsThePointerThere) {
  ASSERT_TRUE(click("remote_pointer_l"));
  icon().set_x(300);
  icon().set_y(100);
  take_lines("");
  // Frame 640 x 360 (inner units), icon 145: x runs 0..495, y 0..215. Event positions are
  // the pointer's in the icon's units, where the icon was at the event.
  pointer(ui::EventType::down, 10, 10);  // pointer at (310, 110)
  EXPECT_FALSE(at(el::remote_stop_move).visible());
  EXPECT_FALSE(at(el::remote_level).visible());
  // The icon is at 300, 100, so the pointer is at 360, 80. Less the grip of 10, 10 that puts the
  // icon at 350, 70.
  pointer(ui::EventType::move, 60, -20);  // (360, 80)
  pointer(ui::EventType::move, 310, 10);  // (660, 80): past the right edge
  EXPECT_EQ(icon().x(), 495);
  pointer(ui::EventType::move, 175, -200);  // (670, -130): past the top as well
  EXPECT_EQ(icon().x(), 495);
  EXPECT_EQ(icon().y(), 0);
  // Pinned, the drag goes on from the pin: back to (660, 40) moves the icon by (-10, +170).
  pointer(ui::EventType::move, 165, 40);
  // The drag adds the difference from the last pointer position, 660 - 670 and 40 + 130, to the
  // pinned place: 495 - 10 and 0 + 170. Counted from the first grip it would be 660 - 10 = 650,
  // still pinned at 495.
  EXPECT_EQ(icon().x(), 485);
  EXPECT_EQ(icon().y(), 170);
  EXPECT_EQ(take_lines("c1/pointer"), (Lines{R"(c1/pointer set alice_ch01;bob_s = "300,100")",
                                             R"(c1/pointer set alice_ch01;bob_s = "350,70")",
                                             R"(c1/pointer set alice_ch01;bob_s = "495,70")",
                                             R"(c1/pointer set alice_ch01;bob_s = "495,0")",
                                             R"(c1/pointer set alice_ch01;bob_s = "485,170")"}));
  // The release shows the hidden controls again and writes the final position once more, whatever
  // its own coordinates.
  pointer(ui::EventType::up, 0, 0);
  EXPECT_TRUE(at(el::remote_stop_move).visible());
  EXPECT_TRUE(at(el::remote_level).visible());
  EXPECT_EQ(take_lines("c1/pointer"), (Lines{R"(c1/pointer set alice_ch01;bob_s = "485,170")"}));
  // Hovering without a press still writes the (unchanged) position and moves nothing.
  pointer(ui::EventType::move, 40, 40);
  EXPECT_EQ(icon().x(), 485);
  EXPECT_EQ(take_lines("c1/pointer"), (Lines{R"(c1/pointer set alice_ch01;bob_s = "485,170")"}));
}

// Leaving the icon ends a drag just as a release does. With the instructor flag down it writes no
// position and leaves the controls hidden, but the drag must still end, or the next move would
// carry the icon along.
TEST_F(ControlsTest, ReleaseOutsideInstructorModeOnlyEndsTheDrag) {
  ASSERT_TRUE(click("remote_pointer_l"));
  pointer(ui::EventType::down, 0, 0);
  st().remote_fullScreen = false;
  take_lines("");
  pointer(ui::EventType::out, 0, 0);
  EXPECT_EQ(take_lines("c1/pointer"), Lines{});
  EXPECT_FALSE(at(el::remote_stop_move).visible());
  pointer(ui::EventType::move, 50, 50);  // no longer dragged
  EXPECT_EQ(icon().x(), 0);
}

// Sending keeps the typed text in the field. The clsbt button empties the field and leaves the
// panel open, while a second press on remote_text_mc also hides it; both send msg_cls. The x typed
// last is discarded unsent.
TEST_F(ControlsTest, TheTextPanelSendsWhatIsTypedAndClosesWithMsgCls) {
  auto& panel = at(el::remote_text_s);
  auto& input = at(el::remote_text_s.remote_text_s_input);
  ASSERT_TRUE(click("remote_text_mc"));
  EXPECT_TRUE(panel.visible());
  ASSERT_TRUE(click("remote_text_s/sendbt"));  // empty is sent too
  ASSERT_TRUE(
      ui::user_type(test_app.screen(), "remote_text_s/remote_text_s_input", "右へ 50% & <進む>"));
  ASSERT_TRUE(click("remote_text_s/sendbt"));
  EXPECT_EQ(input.text(), "右へ 50% & <進む>");
  // Typing replaces the text kept in the field. A typed command word goes out unchanged, so the
  // receiver would carry it out rather than show it.
  ASSERT_TRUE(ui::user_type(test_app.screen(), "remote_text_s/remote_text_s_input", "all_reset"));
  ASSERT_TRUE(click("remote_text_s/sendbt"));
  ASSERT_TRUE(click("remote_text_s/clsbt"));
  EXPECT_TRUE(panel.visible());
  EXPECT_EQ(input.text(), "");
  ASSERT_TRUE(ui::user_type(test_app.screen(), "remote_text_s/remote_text_s_input", "x"));
  ASSERT_TRUE(click("remote_text_mc"));
  EXPECT_FALSE(panel.visible());
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(take_sent(), (Texts{"", "右へ 50% & <進む>", "all_reset", "msg_cls", "msg_cls"}));
}

}  // namespace
}  // namespace vexa::test
