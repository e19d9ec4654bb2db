// What the texts from the peer do: the arrow indicators, the exact and keyword commands, text
// messages, the received pointer and its calibration, and the instructor's glasses pad.

#include <set>
#include <string>
#include <vector>

#include "core/status_line.hpp"
#include "views/arrows.hpp"
#include "views/web_views.hpp"
#include "tests/assist/assist_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Texts = std::vector<std::string>;

class CommandsTest : public AssistFixture {
 protected:
  // Collects the names of the visible indicators; an empty set means that none is lit.
  std::set<std::string> lit_arrows() {
    std::set<std::string> lit;
    for (const auto& child : at(el::Arrow_mc).children()) {
      if (child->visible()) lit.insert(child->name());
    }
    return lit;
  }
  void receive_all(const Texts& texts) {
    for (const auto& t : texts) receive_msg(t);
  }
};

// Lighting one indicator turns the others off, while a noenter text turns off just its own:
// stop_right_noenter leaves move_up_enter lit. The spelling dwon is part of the commands, so
// stop_down_enter lights nothing, and neither does a different case or a trailing space.
TEST_F(CommandsTest, ArrowSequencesLeaveAtMostOneIndicator) {
  struct Case {
    Texts texts;
    std::set<std::string> lit;
  };
  const Case cases[] = {
      {{"stop_right_enter"}, {"stop_right_enter"}},
      {{"stop_right_enter", "move_up_enter"}, {"move_up_enter"}},
      {{"stop_right_enter", "move_up_enter", "stop_right_noenter"}, {"move_up_enter"}},
      {{"move_up_enter", "move_up_noenter"}, {}},
      {{"stop_enter"}, {"stop_enter"}},
      {{"stop_enter", "move_noenter"}, {"stop_enter"}},
      {{"move_enter", "stop_dwonleft_enter"}, {"stop_dwonleft_enter"}},
      {{"stop_dwonright_enter", "all_reset"}, {}},
      // Near misses are text messages: they touch no indicator.
      {{"stop_upright_enter", "stop_down_enter", "STOP_LEFT_ENTER", "stop_right_enter "},
       {"stop_upright_enter"}},
  };
  for (const auto& c : cases) {
    arrows::Arrow_all_reset(test_app.screen());
    receive_all(c.texts);
    EXPECT_EQ(lit_arrows(), c.lit) << c.texts.back();
  }
}

// A message such as hello places the panel just as the command msg_cls does. Outside full screen
// it sits in the camera view's top right corner; in full screen it sits at the bottom right of
// 1280 x 720, which puts it at 1043, 480.
TEST_F(CommandsTest, TheArrowPanelIsPlacedBeforeEveryText) {
  auto& panel = at(el::Arrow_mc);
  panel.set_rect({1, 1, 1, 1});
  receive_msg("hello");
  const auto& camera = at(el::videoCamera);
  EXPECT_EQ(panel.rect(), (ui::Rect{camera.x() + camera.width() - 120, camera.y(), 120, 122}));
  enter_field_user_mode();
  receive_msg("msg_cls");
  EXPECT_EQ(panel.rect(), (ui::Rect{1280 - 237, 720 - 240, 237, 240}));
}

// A word such as msg_cls works when it is the whole text, whereas send_video_LOCK is also found
// inside a longer one. What matches neither way is shown as a message.
TEST_F(CommandsTest, ExactWordsAreCommandsAndWordsInsideATextAreKeywordCommands) {
  show_prompt(app().ctx, "before");
  receive_msg("msg_cls");  // executed (the prompt empties outside full screen), not shown
  EXPECT_EQ(at(el::prompt).text(), "");
  receive_msg("please send_video_LOCK now");
  EXPECT_TRUE(st().remote_pointer_mat_s_grass_mode);
  EXPECT_EQ(at(el::prompt).text(), "LOCKを受信しました.");
  receive_msg("msg_cls please");  // not exact, no keyword: a text message
  EXPECT_EQ(at(el::prompt).text(), "msg_cls please");
}

// The overlay appears when either side's full screen flag is up, but its text is set even while it
// stays hidden. Tags and entities must come out as typed, so neither field may treat the text as
// HTML.
TEST_F(CommandsTest, TextMessagesArePlainTextInThePromptAndTheOverlay) {
  auto& overlay = at(el::remote_text_r);
  struct Case {
    bool field_user, instructor;
    bool shown;
  };
  for (const Case c :
       {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    st().fullScreen = c.field_user;
    st().remote_fullScreen = c.instructor;
    receive_msg("<b>右</b> &amp; 左");
    EXPECT_EQ(overlay.visible(), c.shown);
    EXPECT_EQ(overlay.text(), "<b>右</b> &amp; 左");
    EXPECT_FALSE(overlay.is_html());
    EXPECT_EQ(overlay.format(), st().tf5);
    EXPECT_EQ(at(el::prompt).text(), "<b>右</b> &amp; 左");
    EXPECT_FALSE(at(el::prompt).is_html());
  }
  // The last row left the instructor's flag up, so the overlay stays visible although it is now
  // empty.
  receive_msg("");  // an empty text is an (empty) message too
  EXPECT_EQ(overlay.text(), "");
  EXPECT_TRUE(overlay.visible());
}

// The l and s texts differ in icon size, 145 against half of that, 72.5. The layer takes the
// camera view's rectangle, or the whole 1280 x 720 in full screen, where the return video also
// fades to 0.3 so that the camera picture counts.
TEST_F(CommandsTest, ReceivedPointerCoversTheCameraViewAndFadesTheReturnVideoOnlyInFullScreen) {
  auto& layer = at(el::remote_pointer_mat_r);
  receive_msg("remote_pointer_l");
  EXPECT_TRUE(layer.visible());
  EXPECT_EQ(layer.rect(), at(el::videoCamera).rect());
  EXPECT_EQ(layer["remote_pointer_icon"].width(), 145);
  EXPECT_EQ(at(el::videoremote).alpha(), 1);

  enter_field_user_mode();
  receive_msg("remote_pointer_s");
  EXPECT_EQ(layer.rect(), (ui::Rect{0, 0, 1280, 720}));
  EXPECT_EQ(layer["remote_pointer_icon"].width(), 72.5);
  EXPECT_EQ(layer["remote_pointer_icon"].height(), 72.5);
  EXPECT_EQ(at(el::videoremote).alpha(), 0.3);
  EXPECT_EQ(at(el::remotemoni_mat).alpha(), 0.3);

  receive_msg("remote_pointer_off");
  EXPECT_FALSE(layer.visible());
  EXPECT_EQ(at(el::videoremote).alpha(), 1);
  // A return video faded by hand stays faded.
  receive_msg("remote_pointer_l");
  // This flag marks a fade set by hand; with it up, turning the pointer off must not bring the
  // alpha back to 1.
  st().remote_video_view_updown_valpha_flag = true;
  receive_msg("remote_pointer_off");
  EXPECT_EQ(at(el::videoremote).alpha(), 0.3);
}

// In full screen msg_cls hides and empties the overlay but keeps the prompt. Outside full screen
// the same command empties the prompt.
TEST_F(CommandsTest, ClosingTheTextLeavesThePromptAloneInFullScreen) {
  enter_field_user_mode();
  receive_msg("hello");
  receive_msg("msg_cls");
  EXPECT_FALSE(at(el::remote_text_r).visible());
  EXPECT_EQ(at(el::remote_text_r).text(), "");
  EXPECT_EQ(at(el::prompt).text(), "hello");
}

// Outside field user mode the command is dropped altogether, flag included, so no fade is
// remembered. Inside it, the flag and the alpha of both the video and its mat change together.
TEST_F(CommandsTest, FadeCommandsActOnlyInFieldUserMode) {
  receive_msg("send_video_alpher_on");
  EXPECT_FALSE(st().remote_video_view_updown_valpha_flag);
  EXPECT_EQ(at(el::videoremote).alpha(), 1);
  enter_field_user_mode();
  receive_msg("send_video_alpher_on");
  EXPECT_TRUE(st().remote_video_view_updown_valpha_flag);
  EXPECT_EQ(at(el::videoremote).alpha(), 0.3);
  receive_msg("send_video_alpher_off");
  EXPECT_FALSE(st().remote_video_view_updown_valpha_flag);
  EXPECT_EQ(at(el::remotemoni_mat).alpha(), 1);
}

// The width follows as height divided by remote_aspect_mat; an aspect of 0.5625, for example,
// would turn 208.5 into about 370.7. The mat takes the same size and x, and the bar keeps its
// lower edge on the video's. Negative, missing or overflowing numbers such as 1e999 change
// nothing, nor does a text that merely contains the command.
TEST_F(CommandsTest, HeightCommandSizesTheReturnVideoAndIgnoresWhatIsNotANumber) {
  auto& view = at(el::videoremote);
  const ui::Rect home = view.rect();
  receive_msg("send_video_view_height_208.5");  // not in full screen
  EXPECT_EQ(view.rect(), home);

  enter_field_user_mode();
  for (const char* bad :
       {"send_video_view_height_abc", "send_video_view_height_", "send_video_view_height_-5",
        "send_video_view_height_1e999", "xsend_video_view_height_200"}) {
    receive_msg(bad);
    EXPECT_EQ(view.rect(), home) << bad;
  }
  receive_msg("send_video_view_height_208.5");
  EXPECT_EQ(view.height(), 208.5);
  EXPECT_DOUBLE_EQ(view.width(), 208.5 / st().remote_aspect_mat);
  EXPECT_EQ(view.x(), st().fast_x);
  EXPECT_EQ(at(el::remotemoni_mat).width(), view.width());
  EXPECT_EQ(at(el::remotemoni_mat).height(), view.height());
  EXPECT_EQ(at(el::remotemoni_mat).x(), view.x());
  const auto& bar = at(el::remote_video_fps_bft_view);
  EXPECT_EQ(bar.y() + bar.height(), view.y() + view.height());
}

// The three divisions by 1.14 make about 0.675 of the home height. Setting 300 first shows that
// the reset starts from the home height and not from the current one.
TEST_F(CommandsTest, ResetCommandPutsTheHomeHeightThreeStepsSmaller) {
  enter_field_user_mode();
  receive_msg("send_video_view_height_300");
  receive_msg("send_video_view_reset");
  const double expected = st().remote_fast_heght / 1.14 / 1.14 / 1.14;
  EXPECT_NEAR(at(el::videoremote).height(), expected, 1e-9);
  EXPECT_EQ(at(el::remotemoni_mat).x(), at(el::videoremote).x());
}

// An answer is two texts, the fade state and then the height of the instructor's own camera view.
// Outside instructor mode a request sends nothing back.
TEST_F(CommandsTest, VideoRequestIsAnsweredByTheInstructorOnly) {
  announce_bob();
  take_sent();
  receive_msg("remote_video_request");
  EXPECT_EQ(take_sent(), Texts{});
  enter_instructor_mode();
  at(el::videoCamera).set_height(184.5);
  receive_msg("remote_video_request");
  st().send_video_view_updown_valpha_flag = true;
  receive_msg("remote_video_request");
  EXPECT_EQ(take_sent(), (Texts{"send_video_alpher_off", "send_video_view_height_184.5",
                                "send_video_alpher_on", "send_video_view_height_184.5"}));
}

// The steps build on each other, as the mode carries over. The model is taken over just when the
// mode changes: LOCK_EMBT30 while already locked with EMBT35 keeps EMBT35 and leaves the prompt
// alone.
TEST_F(CommandsTest, LockReportsSwitchGlassesModeOnlyWhenItChanges) {
  struct Step {
    const char* text;
    bool mode;
    const char* model;
    const char* prompt;
  };
  const Step steps[] = {
      {"send_video_LOCK_EMBT35", true, "EMBT35", "LOCKを受信しました."},
      {"send_video_LOCK_EMBT30", true, "EMBT35", "-"},  // already on: nothing shown, model kept
      {"send_video_UNLOCK_EMBT30", false, "EMBT30", "UNLOCKを受信しました."},
      {"send_video_UNLOCK_EMBT35", false, "EMBT30", "-"},
      {"send_video_LOCK_EMBT30", true, "EMBT30", "LOCKを受信しました."},
  };
  for (const auto& s : steps) {
    show_prompt(app().ctx, "-");
    receive_msg(s.text);
    EXPECT_EQ(st().remote_pointer_mat_s_grass_mode, s.mode) << s.text;
    EXPECT_EQ(st().remote_pointer_mat_s_grass_embt3, s.model) << s.text;
    EXPECT_EQ(at(el::prompt).text(), s.prompt) << s.text;
  }
  EXPECT_EQ(at(el::remote_pointer_mat_s).rect(), (ui::Rect{356, 235, 290, 163}));
}

// The report turns the mode on and shows its prompt, then the stored slot is read again and wins.
// So the prompt says LOCK while mode and model come from the slot: off and EMBT35.
TEST_F(CommandsTest, AGlassesSlotOverridesTheLockReportRightAway) {
  announce_bob();
  so("grasstype_so").remote_change("bob_ch01;bob_s", "Android_EMBT35_UNLOCK");
  receive_msg("send_video_LOCK_EMBT30");
  // The slot was re-read after the report: it says unlocked.
  EXPECT_FALSE(st().remote_pointer_mat_s_grass_mode);
  EXPECT_EQ(st().remote_pointer_mat_s_grass_embt3, "EMBT35");
  EXPECT_EQ(at(el::prompt).text(), "LOCKを受信しました.");
}

// ---------------------------------------------------------------- calibration

class CalibrationTest : public CommandsTest {
 protected:
  // Brings together the three things a calibration needs: field user full screen, the mask and the
  // received pointer.
  void make_calibratable() {
    enter_field_user_mode();
    at(el::maskmat_mc).set_visible(true);
    receive_msg("remote_pointer_l");
  }
  // Tells by delivery whether a listener is attached to the layer, which is the case while
  // calibrating. The event really is delivered, so asking with down acts as a press at 0, 0.
  bool layer_hears(ui::EventType type) {
    return test_app.screen().deliver("remote_pointer_mat_r", ui::UiEvent{type, 0, 0});
  }
  static constexpr const char* not_enabled =
      "ポインターが有効になっていません.Pマークで操作してください.";
};

// Each row lacks exactly one of the three conditions, so each is shown to be required by itself.
TEST_F(CalibrationTest, StartNeedsTheLockedFullScreenPointer) {
  struct Case {
    bool field_user, mask, pointer;
  };
  for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
    st().fullScreen = c.field_user;
    at(el::maskmat_mc).set_visible(c.mask);
    at(el::remote_pointer_mat_r).set_visible(c.pointer);
    receive_msg("pc_s");
    EXPECT_EQ(at(el::prompt).text(), not_enabled);
    EXPECT_EQ(at(el::remote_text_r).text(), not_enabled);
    EXPECT_TRUE(at(el::remote_text_r).visible());
    EXPECT_FALSE(layer_hears(ui::EventType::down));
  }
}

// The offset is the distance dragged: from 100, 100 to 112, 95 gives 12 and -5. The layer itself
// moves during the drag, and the end command puts it back and flushes the offsets to storage.
TEST_F(CalibrationTest, DraggingTheLayerSetsTheOffsetsAndTheEndStoresThem) {
  make_calibratable();
  receive_msg("pc_s");
  const std::string ready =
      "ポインターを較正できます.ポインターをドラックして指示者側の指定位置に合わせてください.";
  EXPECT_EQ(at(el::prompt).text(), ready);
  EXPECT_EQ(at(el::remote_text_r).text(), ready);

  auto& sc = test_app.screen();
  sc.deliver("remote_pointer_mat_r", {ui::EventType::down, 100, 100});
  sc.deliver("remote_pointer_mat_r", {ui::EventType::move, 112, 95});
  EXPECT_EQ(at(el::remote_pointer_mat_r).x(), 12);
  EXPECT_EQ(st().remote_pointer_mat_r_offset_x, 12);
  EXPECT_EQ(st().remote_pointer_mat_r_offset_y, -5);
  sc.deliver("remote_pointer_mat_r", {ui::EventType::up, 100, 100});
  sc.deliver("remote_pointer_mat_r", {ui::EventType::move, 150, 150});  // no drag any more
  EXPECT_EQ(at(el::remote_pointer_mat_r).x(), 12);

  auto& icon = at(el::remote_pointer_mat_r.remote_pointer_icon);
  // Given a known place so the handover can be checked: the layer returns to 0, 0 and the icon
  // takes over its shift, 100 + 12 and 50 - 5, so the pointer stays put on the screen.
  icon.set_x(100);
  icon.set_y(50);
  receive_msg("pc_e");
  EXPECT_EQ(at(el::remote_pointer_mat_r).x(), 0);
  EXPECT_EQ(at(el::remote_pointer_mat_r).y(), 0);
  EXPECT_EQ(icon.x(), 112);
  EXPECT_EQ(icon.y(), 45);
  EXPECT_FALSE(layer_hears(ui::EventType::move));
  const auto& disk = test_app.platform.record.flushed();
  EXPECT_EQ(disk.at("remote_pointer_mat_r_offset_x"), platform::StoredValue(12.0));
  EXPECT_EQ(disk.at("remote_pointer_mat_r_offset_y"), platform::StoredValue(-5.0));
  EXPECT_EQ(at(el::prompt).text(), "ポインターの較正が終了,設定が保存されました.");
  EXPECT_EQ(at(el::remote_text_r).text(), "ポインターの較正が終了,設定が保存されました.");
}

// The failure is set after the drag, so it hits the write of the end command. The prompt shows the
// error in place of the success text, and the offsets stay in memory.
TEST_F(CalibrationTest, AFailedWriteShowsTheStorageErrorAndKeepsTheOffsets) {
  make_calibratable();
  receive_msg("pc_s");
  test_app.screen().deliver("remote_pointer_mat_r", {ui::EventType::down, 0, 0});
  test_app.screen().deliver("remote_pointer_mat_r", {ui::EventType::move, 4, 6});
  test_app.platform.record.set_flush_failure("disk full");
  receive_msg("pc_e");
  EXPECT_TRUE(
      at(el::prompt).text().starts_with("エラーが発生しました.記憶域設定をご確認ください.("))
      << at(el::prompt).text();
  EXPECT_EQ(st().remote_pointer_mat_r_offset_x, 4);
  EXPECT_EQ(st().remote_pointer_mat_r_offset_y, 6);
}

// With the mask gone the end command is refused: nothing is flushed and the listeners stay
// attached, so the calibration is still open.
TEST_F(CalibrationTest, EndOutsideTheConditionsOnlySaysThePointerIsOff) {
  make_calibratable();
  receive_msg("pc_s");
  at(el::maskmat_mc).set_visible(false);
  receive_msg("pc_e");
  EXPECT_EQ(at(el::prompt).text(), not_enabled);
  EXPECT_TRUE(layer_hears(ui::EventType::down));  // still calibrating
  EXPECT_EQ(test_app.platform.record.flush_count(), 0);
}

// Both ways the offsets go to 0, but the text appears in one place: in the prompt outside full
// screen, in the overlay inside it. A reset during a calibration also ends it and detaches the
// listeners.
TEST_F(CalibrationTest, ResetClearsTheOffsetsInAndOutOfFullScreen) {
  const std::string text = "ポインターの補正をリセットしました.(初期較正距離:1.2m以上)";
  st().remote_pointer_mat_r_offset_x = 9;
  st().remote_pointer_mat_r_offset_y = 9;
  receive_msg("pc_r");  // outside full screen: the prompt only
  EXPECT_EQ(at(el::prompt).text(), text);
  EXPECT_NE(at(el::remote_text_r).text(), text);
  EXPECT_EQ(st().remote_pointer_mat_r_offset_x, 0);
  EXPECT_EQ(test_app.platform.record.flushed().at("remote_pointer_mat_r_offset_y"),
            platform::StoredValue(0.0));

  make_calibratable();
  receive_msg("pc_s");
  show_prompt(app().ctx, "-");
  receive_msg("pc_r");
  EXPECT_EQ(at(el::remote_text_r).text(), text);
  EXPECT_TRUE(at(el::remote_text_r).visible());
  EXPECT_EQ(at(el::prompt).text(), "-");
  EXPECT_FALSE(layer_hears(ui::EventType::down));
  EXPECT_EQ(at(el::remote_pointer_mat_r).rect().x, at(el::videoCamera).x());
}

}  // namespace
}  // namespace vexa::test
