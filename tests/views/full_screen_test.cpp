// The two full-screen modes: commands sent on entering and leaving, geometry, stacking exchange,
// fading of the own camera.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/number_text.hpp"
#include "tests/views/views_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Texts = std::vector<std::string>;

// Drives the two full-screen modes through their buttons and checks what is sent to the peer and
// where the elements end up. Each button toggles its mode, so a test clicks once to enter and
// again to leave, reading app->state, geometry and sent commands in between. Rectangles or the
// stacking order are copied before the first click and compared after the last. take_sent() also
// empties the record, so calling it before a step limits the next check to that step. The publish
// button's state at the moment of a click decides whether stacking pairs are exchanged.
class FullScreenTest : public ViewsFixture {
 protected:
  // The empty braces pass a default event, which acts as the click. ASSERT_TRUE needs a function
  // returning void and ends only this helper, so after a failed delivery the calling test still
  // runs on.
  void click_send_fullscreen() {
    ASSERT_TRUE(screen->deliver("send_video_fps_bft_q_view/fullscreen_bt", {}));
  }
  void click_return_fullscreen() {
    ASSERT_TRUE(screen->deliver("remote_video_fps_bft_view/fullscreen_bt", {}));
  }
  // Copies the names out, so a list taken before a click stays as it was while the screen reorders
  // its elements.
  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (const auto* e : screen->stacking_order()) names.push_back(e->name());
    return names;
  }
  // A larger depth counts as nearer the front. The comparison is strict, so an element is not
  // above itself.
  bool above(const char* a, const char* b) {
    return screen->depth(at_path(a)) > screen->depth(at_path(b));
  }
};

// Both lists are compared whole and in order, so a missing, extra or swapped command fails the
// case. An empty list means that the click must send nothing.
struct LockCase {
  const char* name;
  int channel;          // remote_type position; 0 is "NO"
  const char* glasses;  // grass_type data
  bool locked;          // lock mask shown
  Texts on_enter;
  Texts on_leave;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LockCase; otherwise a failure prints the raw bytes of the struct instead of the case name.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class FieldUserCommandsTest : public FullScreenTest,
                              public ::testing::WithParamInterface<LockCase> {};

// Channel, glasses and mask are all set before the first click, because the commands sent on
// entering depend on them. The second click goes to the same button and leaves the mode; its list
// holds only the leaving commands, as the first take_sent() has emptied the record.
TEST_P(FieldUserCommandsTest, EnteringAndLeavingAnnounceRequestAndLockState) {
  const auto& c = GetParam();
  select("remote_type", c.channel);
  set_glasses(c.glasses);
  at(el::maskmat_mc).set_visible(c.locked);
  click_send_fullscreen();
  EXPECT_TRUE(app->state.fullScreen);
  EXPECT_EQ(take_sent(), c.on_enter);
  click_send_fullscreen();
  EXPECT_FALSE(app->state.fullScreen);
  EXPECT_EQ(take_sent(), c.on_leave);
}

// The cases separate two conditions. Channel 0 silences everything, even with EMBT35 glasses and
// the mask shown. With channel 1 the video request goes out on entering, and a lock command
// follows only for EMBT30 or EMBT35: its verb comes from the mask and its ending from the glasses,
// so EMBT30 without the mask gives send_video_UNLOCK_EMBT30. That same command is repeated on
// leaving, but the request is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldUserCommandsTest,
    ::testing::Values(LockCase{"channel_off", 0, "EMBT35", true, {}, {}},
                      LockCase{"other_glasses", 1, "other", false, {"remote_video_request"}, {}},
                      LockCase{"no_glasses", 1, "NO", true, {"remote_video_request"}, {}},
                      LockCase{"embt30_unlocked",
                               1,
                               "EMBT30",
                               false,
                               {"remote_video_request", "send_video_UNLOCK_EMBT30"},
                               {"send_video_UNLOCK_EMBT30"}},
                      LockCase{"embt35_locked",
                               1,
                               "EMBT35",
                               true,
                               {"remote_video_request", "send_video_LOCK_EMBT35"},
                               {"send_video_LOCK_EMBT35"}},
                      LockCase{"embt30_locked",
                               1,
                               "EMBT30",
                               true,
                               {"remote_video_request", "send_video_LOCK_EMBT30"},
                               {"send_video_LOCK_EMBT30"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FullScreenTest, FieldUserModeLaysOutTheScreenAndLeavingPutsItBack) {
  // These are copies taken at home position, while s below is a reference and so shows the current
  // state at each use.
  const auto send_home = at(el::videoCamera).rect();
  const auto return_home = at(el::videoremote).rect();
  const auto& s = app->state;
  // Shown by hand first, so that finding it hidden after the click proves that entering the mode
  // hid it.
  at(el::title_info).set_visible(true);
  click_send_fullscreen();

  EXPECT_EQ(at(el::videoCamera).rect(), (ui::Rect{0, 0, s.xsize, s.ysize}));
  EXPECT_EQ(at(el::video_mat).rect(), at(el::videoCamera).rect());
  EXPECT_EQ(at(el::send_video_fps_bft_q_view.fullscreen_bt).state(),
            el::send_video_fps_bft_q_view.fullscreen_bt.screenback.name);
  EXPECT_TRUE(at(el::send_video_fps_bft_q_view).visible());
  EXPECT_FALSE(at(el::title_info).visible());
  // The arrow panel has a fixed size of 237 by 240 and sits in the bottom right corner. On a 1280
  // by 800 screen its origin would be 1043, 560.
  EXPECT_EQ(at(el::Arrow_mc).rect(), (ui::Rect{s.xsize - 237, s.ysize - 240, 237, 240}));
  EXPECT_EQ(at(el::remote_pointer_mat_r).rect(), (ui::Rect{0, 0, s.xsize, s.ysize}));
  EXPECT_TRUE(at(el::remote_text_r).visible());
  // The instructor's picture: three steps smaller, at the sent view's home x.
  double h = return_home.height;
  // Three divisions by 1.14 mirror three presses of the shrink button: a home height of 240 would
  // give 210.5, then 184.7, then 162.0.
  for (int i = 0; i < 3; ++i) h /= 1.14;
  EXPECT_DOUBLE_EQ(at(el::videoremote).height(), h);
  for (const auto name :
       {"videoremote", "remotemoni_mat", "remote_video_fps_bft_view", "remote_video_view_updown"}) {
    // The picture, its backing and both of its bars must share one left edge, or the bars would
    // stand apart from the shrunken picture.
    EXPECT_DOUBLE_EQ(at_path(name).x(), s.fast_x) << name;
  }
  EXPECT_EQ(
      take_sent(),
      (Texts{
          "remote_video_request"}));  // the video request only; the return view's steps are silent

  click_send_fullscreen();
  EXPECT_EQ(at(el::videoCamera).rect(), send_home);
  EXPECT_EQ(at(el::video_mat).rect(), send_home);
  EXPECT_EQ(at(el::videoremote).rect(), return_home);
  EXPECT_EQ(at(el::send_video_fps_bft_q_view.fullscreen_bt).state(),
            el::send_video_fps_bft_q_view.fullscreen_bt.fullscreen.name);
  EXPECT_FALSE(at(el::send_video_fps_bft_q_view).visible());
  EXPECT_FALSE(at(el::remote_text_r).visible());
  EXPECT_TRUE(at(el::title_info).visible());
  // Back home the arrow panel is 120 by 122 and hugs the top right corner of the sent view. For a
  // view at x 0 and 320 wide, its x would be 200.
  EXPECT_EQ(at(el::Arrow_mc).rect(),
            (ui::Rect{send_home.x + send_home.width - 120, send_home.y, 120, 122}));
  EXPECT_EQ(at(el::remote_pointer_mat_r).rect(), send_home);
}

TEST_F(FullScreenTest, LeavingFieldUserModeKeepsTheCaptionHiddenUnderTheShareWindow) {
  click_send_fullscreen();
  // The window opens while the mode is on, so leaving has to look at the current state and cannot
  // simply show the caption again.
  at(el::mail_and_copy_window).set_visible(true);
  click_send_fullscreen();
  EXPECT_FALSE(at(el::title_info).visible());
}

TEST_F(FullScreenTest, InstructorModeShrinksTheOwnCameraAndLeavingResetsThePeer) {
  // broadcast_stop is the state the button has while broadcasting, since it then offers to stop.
  // broadcast_start is the state before that.
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  const double home = at(el::videoCamera).height();
  click_return_fullscreen();
  EXPECT_TRUE(app->state.remote_fullScreen);
  Texts want;
  double h = home;
  // Each shrink step announces its own height, so three messages are expected and not just the
  // final one. The text is built from the unrounded value, which is why h is divided step by step
  // here as well: the digits must match exactly.
  for (int i = 0; i < 3; ++i) {
    h /= 1.14;
    want.push_back("send_video_view_height_" + number_text(h));
  }
  EXPECT_EQ(take_sent(), want);
  EXPECT_DOUBLE_EQ(at(el::videoCamera).height(), h);

  // One arrow is switched on by hand, so that the reset on leaving has something to undo.
  at(el::remote_stop_move.Right).set_state(el::remote_stop_move.Right.on.name);
  click_return_fullscreen();
  EXPECT_FALSE(app->state.remote_fullScreen);
  // The order is part of the check: the peer's view of the camera is reset first, and all_reset
  // closes the sequence.
  EXPECT_EQ(take_sent(), (Texts{"send_video_alpher_off", "send_video_view_reset", "msg_cls",
                                "remote_pointer_off", "all_reset"}));
  const auto& m = el::remote_stop_move;
  // All nine arrows are checked although only Right was on. The name of the off state is taken
  // from Center and compared with each arrow, so the arrows must share that state name.
  for (ui::Name arrow : ui::Names{m.Center, m.Right, m.Left, m.Up, m.Dwon, m.UpLeft, m.UpRight,
                                  m.DwonRight, m.DwonLeft}) {
    EXPECT_EQ(at(arrow).state(), m.Center.off.name) << arrow.path;
  }
  EXPECT_DOUBLE_EQ(at(el::videoCamera).height(), home);
}

TEST_F(FullScreenTest, InstructorModeShowsAndPlacesTheControls) {
  const auto& s = app->state;
  const auto return_home = at(el::videoremote).rect();
  // Both elements are made visible beforehand, so the later check that they are hidden tests the
  // click and not their starting state.
  at(el::remote_pointer_mat_s).set_visible(true);
  at(el::remote_text_s).set_visible(true);
  click_return_fullscreen();

  EXPECT_EQ(at(el::remote_video_fps_bft_view.fullscreen_bt).state(),
            el::remote_video_fps_bft_view.fullscreen_bt.screenback.name);
  for (const auto name :
       {"remote_stop_move", "remote_pointer_l", "remote_pointer_s", "remote_text_mc",
        "remote_gps_msg", "remote_level", "remote_video_fps_bft_view"}) {
    EXPECT_TRUE(at_path(name).visible()) << name;
  }
  for (const auto name : {"remote_pointer_mat_s", "remote_text_s", "remote_video_view_updown",
                          "title_info", "remote_pointer_mat_s/remote_pointer_mat_backline"}) {
    EXPECT_FALSE(at_path(name).visible()) << name;
  }
  const ui::Rect full{0, 0, s.xsize, s.ysize};
  EXPECT_EQ(at(el::videoremote).rect(), full);
  EXPECT_EQ(at(el::remotemoni_mat).rect(), full);
  EXPECT_EQ(at(el::remote_pointer_mat_s).rect(), full);
  const auto& text_s = at(el::remote_text_s);
  // Centred horizontally: a text 400 wide on a 1280 wide screen starts at 440.
  EXPECT_DOUBLE_EQ(text_s.x(), (s.xsize - text_s.width()) / 2);

  const auto& arrows = at(el::remote_stop_move);
  const auto& text_bt = at(el::remote_text_mc);
  const auto& large = at(el::remote_pointer_l);
  const auto& small = at(el::remote_pointer_s);
  // The controls form a chain that starts from the arrows in the bottom right corner. The text
  // button stands on the arrows with the same left edge, the large pointer button is to its right
  // with its top level with it, and the small one comes next. The small button's bottom edge lies
  // a quarter of the large one's height above the arrows: with arrows at y 500, a small height of
  // 20 and a large height of 40, its y is 470. Resizing one element therefore moves those after
  // it.
  EXPECT_DOUBLE_EQ(arrows.x() + arrows.width(), s.xsize);
  EXPECT_DOUBLE_EQ(arrows.y() + arrows.height(), s.ysize);
  EXPECT_DOUBLE_EQ(text_bt.x(), arrows.x());
  EXPECT_DOUBLE_EQ(text_bt.y() + text_bt.height(), arrows.y());
  EXPECT_DOUBLE_EQ(large.x(), text_bt.x() + text_bt.width());
  EXPECT_DOUBLE_EQ(large.y(), arrows.y() - text_bt.height());
  EXPECT_DOUBLE_EQ(small.x(), large.x() + large.width());
  EXPECT_DOUBLE_EQ(small.y(), arrows.y() - small.height() - large.height() / 4);

  click_return_fullscreen();
  EXPECT_EQ(at(el::videoremote).rect(), return_home);
  EXPECT_EQ(at(el::remote_video_fps_bft_view.fullscreen_bt).state(),
            el::remote_video_fps_bft_view.fullscreen_bt.fullscreen.name);
  // The list is longer than the one shown on entering: the pointer and text overlays and both bars
  // of the sent view must be hidden after leaving too.
  for (const auto name :
       {"remote_stop_move", "remote_pointer_l", "remote_pointer_s", "remote_text_mc",
        "remote_gps_msg", "remote_level", "remote_pointer_mat_s", "remote_text_s",
        "send_video_fps_bft_q_view", "send_video_view_updown"}) {
    EXPECT_FALSE(at_path(name).visible()) << name;
  }
  EXPECT_TRUE(at(el::title_info).visible());
}

TEST_F(FullScreenTest, StackingExchangeWhileBroadcastingIsUndoneOnLeaving) {
  const auto start_order = order();
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  click_return_fullscreen();
  // While broadcasting, each element of the own camera's side must come in front of its
  // counterpart on the return side. The pairs move together; a backing left behind its picture's
  // new place could cover or uncover the wrong view.
  for (const auto& [own, peer] :
       {std::pair{"video_mat", "remotemoni_mat"}, std::pair{"videoCamera", "videoremote"},
        std::pair{"send_video_fps_bft_q_view", "remote_video_fps_bft_view"},
        std::pair{"send_video_view_updown", "remote_video_view_updown"},
        std::pair{"Arrow_mc", "remote_stop_move"}}) {
    EXPECT_TRUE(above(own, peer)) << own;
  }
  EXPECT_TRUE(at(el::remote_text_r).visible());
  click_return_fullscreen();
  // Compares the whole order and not just the five pairs, so an exchange that disturbs a third
  // element also fails.
  EXPECT_EQ(order(), start_order);
}

TEST_F(FullScreenTest, NoExchangeBeforeBroadcastingAndBothModesMayBeOn) {
  const auto start_order = order();
  // Before broadcasting no pairs are exchanged, and entering instructor mode does not end
  // field-user mode. With broadcast_stop the second click would end it.
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_start.name);
  click_send_fullscreen();
  click_return_fullscreen();
  EXPECT_TRUE(app->state.fullScreen);
  EXPECT_TRUE(app->state.remote_fullScreen);
  EXPECT_EQ(order(), start_order);

  // Entering field-user mode leaves instructor mode first, with its reset commands.
  take_sent();
  click_send_fullscreen();  // leaves field-user mode (it was on)
  click_send_fullscreen();  // enters again: instructor mode ends first
  EXPECT_FALSE(app->state.remote_fullScreen);
  const auto sent = take_sent();
  // Only the presence of all_reset matters here, because the list also holds what the two
  // field-user clicks sent.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "all_reset"), sent.end());
}

TEST_F(FullScreenTest, ExchangeIsUndoneOnlyWhenOneWasMade) {
  // The publish button changes while instructor mode is on: leaving must not exchange pairs
  // that were never exchanged.
  const auto start_order = order();
  // Instructor mode is entered without an exchange and left in the broadcasting state. Deciding by
  // the button alone on leaving would swap pairs that are still in their first order.
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_start.name);
  click_return_fullscreen();
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  click_return_fullscreen();
  EXPECT_EQ(order(), start_order);

  // An exchange left in force (modes ended by the teardown) is not exchanged twice.
  click_return_fullscreen();
  // Clears only the flag, so the exchange stays in force and the next click enters the mode again
  // instead of leaving it. A second exchange would put the pairs back and leave videoCamera below
  // videoremote.
  app->state.remote_fullScreen = false;
  click_return_fullscreen();
  EXPECT_TRUE(above("videoCamera", "videoremote"));
  click_return_fullscreen();
  EXPECT_EQ(order(), start_order);
}

TEST_F(FullScreenTest, DroppingTheModesPutsEverythingHomeSilently) {
  const auto start_order = order();
  const auto send_home = at(el::videoCamera).rect();
  const auto return_home = at(el::videoremote).rect();
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_start.name);
  click_send_fullscreen();
  // Switching the state between the two clicks means that instructor mode is entered while
  // broadcasting, so drop_modes() also has an exchange to undo.
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  click_return_fullscreen();
  take_sent();

  // Unlike a click that leaves instructor mode, this must send nothing, all_reset included. The
  // record was emptied just before, so the final check covers this call alone.
  app->views.full_screen.drop_modes();
  EXPECT_FALSE(app->state.fullScreen);
  EXPECT_FALSE(app->state.remote_fullScreen);
  EXPECT_EQ(at(el::videoCamera).rect(), send_home);
  EXPECT_EQ(at(el::video_mat).rect(), send_home);
  EXPECT_EQ(at(el::videoremote).rect(), return_home);
  EXPECT_EQ(at(el::remotemoni_mat).rect(), return_home);
  const auto& bar = at(el::send_video_fps_bft_q_view);
  EXPECT_DOUBLE_EQ(bar.y() + bar.height(), send_home.y + send_home.height);
  EXPECT_EQ(order(), start_order);
  EXPECT_TRUE(take_sent().empty());
}

// The counterpart of the case where both modes may be on: with the button at broadcast_stop, they
// exclude each other.
TEST_F(FullScreenTest, EnteringInstructorModeWhileBroadcastingLeavesFieldUserMode) {
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_stop.name);
  click_send_fullscreen();
  click_return_fullscreen();
  EXPECT_FALSE(app->state.fullScreen);
  EXPECT_TRUE(app->state.remote_fullScreen);
  EXPECT_TRUE(at(el::remote_text_r).visible());
}

TEST_F(FullScreenTest, FieldUserFadingCyclesAndSendsNothing) {
  click_send_fullscreen();
  take_sent();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 1);
  // Five presses go once round the cycle and one step further, which proves that 0.2 wraps to 1.0
  // and that the next press gives 0.5 again. The sound elements must fade together with the
  // camera.
  for (const double want : {0.5, 0.3, 0.2, 1.0, 0.5}) {
    ASSERT_TRUE(screen->deliver("send_video_view_updown/valpha", {}));
    for (const auto name : {"videoCamera", "sound_mc", "micsoundlevel_Text"}) {
      EXPECT_DOUBLE_EQ(at_path(name).alpha(), want) << name;
    }
  }
  EXPECT_TRUE(take_sent().empty());
  // A value outside the cycle stays.
  at(el::videoCamera).set_alpha(0.7);
  app->views.size.send_video_view_updown_valpha();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 0.7);
}

TEST_F(FullScreenTest, UnlockedGlassesStartHalfTransparentWithOnlyTheFadeButton) {
  set_glasses("EMBT30");
  click_send_fullscreen();
  // The glasses are set before entering, as the starting value depends on them. At 0.5 the view is
  // already inside the cycle, so the first press below gives 0.3.
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 0.5);
  EXPECT_DOUBLE_EQ(at(el::sound_mc).alpha(), 0.5);
  EXPECT_TRUE(at(el::send_video_view_updown).visible());
  EXPECT_FALSE(at(el::send_video_view_updown.up).visible());
  EXPECT_FALSE(at(el::send_video_view_updown.down).visible());
  EXPECT_TRUE(at(el::send_video_view_updown.valpha).visible());
  ASSERT_TRUE(screen->deliver("send_video_view_updown/valpha", {}));
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 0.3);

  click_send_fullscreen();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 1);
  EXPECT_FALSE(at(el::send_video_view_updown).visible());
  // The two size buttons become visible again although their bar is hidden, so that they are there
  // the next time the bar is shown.
  EXPECT_TRUE(at(el::send_video_view_updown.up).visible());
  EXPECT_TRUE(at(el::send_video_view_updown.down).visible());
}

TEST_F(FullScreenTest, InstructorFadeTogglesAndTellsThePeer) {
  click_return_fullscreen();
  take_sent();
  // In this mode the fade has just two values, 1 and 0.3, and the backing follows the view. The
  // flag is true while the view is faded, and each change is announced, unlike in field-user mode.
  app->views.size.send_video_view_updown_valpha();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 0.3);
  EXPECT_DOUBLE_EQ(at(el::video_mat).alpha(), 0.3);
  EXPECT_TRUE(app->state.send_video_view_updown_valpha_flag);
  app->views.size.send_video_view_updown_valpha();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 1);
  EXPECT_FALSE(app->state.send_video_view_updown_valpha_flag);
  EXPECT_EQ(take_sent(), (Texts{"send_video_alpher_on", "send_video_alpher_off"}));

  // The hand-set flag survives leaving instructor mode while the view turns opaque.
  app->views.size.send_video_view_updown_valpha();
  click_return_fullscreen();
  EXPECT_TRUE(app->state.send_video_view_updown_valpha_flag);
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 1);
}

TEST_F(FullScreenTest, FadeOutsideTheModesDoesNothing) {
  app->views.size.send_video_view_updown_valpha();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).alpha(), 1);
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(FullScreenTest, TheSentViewModeClosesTheTranscoderViewAndTheReturnViewModeTheMap) {
  auto* web = platform.web_views.view("webView");
  auto* map = platform.web_views.view("gpsView");
  ASSERT_NE(web, nullptr);
  ASSERT_NE(map, nullptr);
  // A non-empty rectangle is needed first, since closing is recognised by a width of 0.
  web->set_rect(1, 2, 300, 200);
  click_send_fullscreen();
  EXPECT_EQ(web->rect().width, 0);
  click_send_fullscreen();
  map->set_rect(1, 2, 300, 200);
  app->state.gps_view_flag = true;
  click_return_fullscreen();
  click_return_fullscreen();  // leaving it closes the map
  EXPECT_EQ(map->rect().width, 0);
  EXPECT_FALSE(app->state.gps_view_flag);
}

}  // namespace
}  // namespace vexa::test
