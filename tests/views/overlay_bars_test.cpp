// Overlay and size bars under the pointer, per mode, and the 5000 ms hide timer.

#include <ostream>
#include <string>

#include "tests/views/views_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using ui::EventType;

// Sends pointer events to the views and their bars and checks which bars appear and when they go
// away. The parameterised test enters the mode named by its case, hides the bars and then moves
// the pointer over and out of both views. The remaining tests use the plain fixture to check each
// event connection on its own and the hide timer. Time passes only through platform.advance_ms(),
// so the timer checks are exact to the millisecond.
enum class Mode { none, field_user, instructor };

// The two flags follow simple rules. The return view's size bar appears only in field-user mode.
// The sent view's appears in instructor mode, or in field-user mode with EMBT30 or EMBT35 glasses
// while the mask is not shown.
struct BarCase {
  const char* name;
  Mode mode;
  const char* glasses;
  bool locked;
  bool send_size_bar;    // shown by pointer over the sent view
  bool return_size_bar;  // shown by pointer over the return view
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class SizeBarTest : public ViewsFixture, public ::testing::WithParamInterface<BarCase> {};

TEST_P(SizeBarTest, SizeBarsShowOnlyInTheirMode) {
  const auto& c = GetParam();
  // Glasses and mask are set before the mode is entered, because entering already reads them.
  set_glasses(c.glasses);
  at(el::maskmat_mc).set_visible(c.locked);
  if (c.mode == Mode::field_user) app->views.full_screen.fullscreen_switch();
  if (c.mode == Mode::instructor) app->views.full_screen.remote_fullscreen_switch();
  // Entering a mode can itself leave a bar on screen. Hiding both first ensures that whatever is
  // visible later was brought up by the pointer.
  app->views.bars.send_video_fps_bft_q_view_disabled();
  app->views.bars.remote_video_fps_bft_view_disabled();

  // The event goes to the backing, not to the bar. The overlay bar must appear in every case; only
  // the size bar depends on the mode.
  ASSERT_TRUE(screen->deliver("video_mat", {EventType::over}));
  EXPECT_TRUE(at(el::send_video_fps_bft_q_view).visible());
  EXPECT_EQ(at(el::send_video_view_updown).visible(), c.send_size_bar);
  ASSERT_TRUE(screen->deliver("remotemoni_mat", {EventType::over}));
  EXPECT_TRUE(at(el::remote_video_fps_bft_view).visible());
  EXPECT_EQ(at(el::remote_video_view_updown).visible(), c.return_size_bar);

  ASSERT_TRUE(screen->deliver("video_mat", {EventType::out}));
  ASSERT_TRUE(screen->deliver("remotemoni_mat", {EventType::out}));
  for (const auto name : {"send_video_fps_bft_q_view", "send_video_view_updown",
                          "remote_video_fps_bft_view", "remote_video_view_updown"}) {
    EXPECT_FALSE(at_path(name).visible()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SizeBarTest,
    ::testing::Values(
        BarCase{"no_mode", Mode::none, "EMBT30", false, false, false},
        BarCase{"field_user", Mode::field_user, "NO", false, false, true},
        BarCase{"field_user_glasses_unlocked", Mode::field_user, "EMBT30", false, true, true},
        BarCase{"field_user_glasses_locked", Mode::field_user, "EMBT35", true, false, true},
        BarCase{"field_user_other_glasses", Mode::field_user, "other", false, false, true},
        BarCase{"instructor", Mode::instructor, "NO", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewsFixture, EveryWiredPointerEventReachesItsBar) {
  for (const auto& [path, type] : {std::pair{"video_mat", EventType::move},
                                   std::pair{"send_video_fps_bft_q_view", EventType::over},
                                   std::pair{"send_video_view_updown", EventType::over}}) {
    // Hidden again before each event, so that a bar left over from the previous round cannot hide
    // a missing connection.
    app->views.bars.send_video_fps_bft_q_view_disabled();
    ASSERT_TRUE(screen->deliver(path, {type})) << path;
    EXPECT_TRUE(at(el::send_video_fps_bft_q_view).visible()) << path;
  }
  for (const auto& [path, type] :
       {std::pair{"moni_mat", EventType::over}, std::pair{"moni_mat", EventType::double_click},
        std::pair{"resive_video_fps_bft_view", EventType::over}}) {
    app->views.bars.resive_video_fps_bft_view_disabled();
    ASSERT_TRUE(screen->deliver(path, {type})) << path;
    EXPECT_TRUE(at(el::resive_video_fps_bft_view).visible()) << path;
  }
  ASSERT_TRUE(screen->deliver("resive_video_fps_bft_view", {EventType::out}));
  EXPECT_FALSE(at(el::resive_video_fps_bft_view).visible());
  // Both bars of the return view must react to over and out, so moving the pointer from the view
  // onto a bar keeps the overlay bar available.
  for (const auto path : {"remote_video_fps_bft_view", "remote_video_view_updown"}) {
    app->views.bars.remote_video_fps_bft_view_disabled();
    ASSERT_TRUE(screen->deliver(path, {EventType::over})) << path;
    EXPECT_TRUE(at(el::remote_video_fps_bft_view).visible()) << path;
    ASSERT_TRUE(screen->deliver(path, {EventType::out})) << path;
    EXPECT_FALSE(at(el::remote_video_fps_bft_view).visible()) << path;
  }
}

TEST_F(ViewsFixture, HideTimerRestartsOnPointerOverAndHidesBothSentBars) {
  set_glasses("EMBT30");
  app->views.full_screen.fullscreen_switch();
  // Entering the mode does not start the timer; the first pointer event does.
  auto& timer = *app->state.send_video_view_updown_visible_timer_ID;
  ASSERT_FALSE(timer.running());

  ASSERT_TRUE(screen->deliver("send_video_view_updown", {EventType::over}));
  EXPECT_TRUE(timer.running());
  // The second event comes at 3000 ms, so the bars are due at 8000 ms. The check after another
  // 4999 ms is at 7999 ms; without the restart they would have gone at 5000 ms.
  platform.advance_ms(3000);
  ASSERT_TRUE(screen->deliver("video_mat", {EventType::move}));  // restarts the 5000 ms
  platform.advance_ms(4999);
  EXPECT_TRUE(at(el::send_video_view_updown).visible());
  EXPECT_TRUE(at(el::send_video_fps_bft_q_view).visible());
  platform.advance_ms(1);
  EXPECT_FALSE(at(el::send_video_view_updown).visible());
  EXPECT_FALSE(at(el::send_video_fps_bft_q_view).visible());
  EXPECT_FALSE(timer.running());  // one shot per restart
}

// Instructor mode shows the same size bar but without the time limit, so there the bar stays until
// something else hides it.
TEST_F(ViewsFixture, HideTimerIsNotStartedOutsideUnlockedGlasses) {
  app->views.full_screen.remote_fullscreen_switch();
  app->views.bars.send_video_fps_bft_q_view_enabled();
  EXPECT_FALSE(app->state.send_video_view_updown_visible_timer_ID->running());
}

}  // namespace
}  // namespace vexa::test
