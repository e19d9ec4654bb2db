// Size steps of the sent and return views: factors, limits, what follows the view, what is sent.

#include <ostream>
#include <string>
#include <vector>

#include "core/number_text.hpp"
#include "tests/views/views_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Presses the size and fade buttons of the sent and return views and checks the heights, the
// elements that follow, and the messages. One step multiplies or divides the height by 1.14, and
// the limit is tested against the height before the step, so the last permitted step may pass it.
// press() collects the heights and expect_heights() compares them with a table. Both views share
// the same limits, but only the sent view announces its steps to the peer.
class ViewSizeTest : public ViewsFixture {
 protected:
  // Presses a size button n times and returns the view's height after each press.
  std::vector<double> press(const std::string& path, const std::string& view, int n) {
    std::vector<double> heights;
    for (int i = 0; i < n; ++i) {
      // EXPECT is used because ASSERT does not compile in a function that returns a value. A
      // failed delivery still records a height, so the list always has n entries.
      EXPECT_TRUE(screen->deliver(path, {}));
      heights.push_back(at_path(view).height());
    }
    return heights;
  }
};

// The sizes are asserted first, so the loop cannot read past the end of the shorter list. The
// tolerance of 0.05 fits the tables, which are rounded to one decimal.
void expect_heights(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.05) << "step " << i;
}

// The last two heights are equal: the final press is the one that must be refused.
struct GrowCase {
  const char* name;
  double width, height;
  std::vector<double> heights;  // after each press; the last press changes nothing
};
void PrintTo(const GrowCase& c, std::ostream* os) { *os << c.name; }

class GrowLimitTest : public ViewSizeTest, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(GrowLimitTest, SentViewGrowsUntilItsLimitAndAnnouncesEachStep) {
  const auto& c = GetParam();
  set_send_home(c.width, c.height);
  const auto heights =
      press("send_video_view_updown/up", "videoCamera", static_cast<int>(c.heights.size()));
  expect_heights(heights, c.heights);

  std::vector<std::string> want;
  // Stops one short to leave out the refused press; writing i + 1 also avoids the unsigned wrap
  // that size() - 1 would give for an empty list. The texts use the measured heights, as the
  // rounded table would not give the same digits.
  for (std::size_t i = 0; i + 1 < heights.size(); ++i) {
    want.push_back("send_video_view_height_" + number_text(heights[i]));
  }
  EXPECT_EQ(take_sent(), want);  // the refused last press sends nothing

  // Width follows the aspect, the backing the view, the overlay bar the bottom edge.
  const auto& view = at(el::videoCamera);
  // The aspect comes from the home size: at 320 by 240, a height of 355.57 needs a width of about
  // 474.1.
  EXPECT_NEAR(view.width(), view.height() * c.width / c.height, 1e-9);
  EXPECT_EQ(at(el::video_mat).rect(), view.rect());
  const auto& bar = at(el::send_video_fps_bft_q_view);
  EXPECT_DOUBLE_EQ(bar.y() + bar.height(), view.y() + view.height());
}

TEST_P(GrowLimitTest, ReturnViewGrowsWithTheSameLimitsAndSendsNothing) {
  const auto& c = GetParam();
  set_return_home(c.width, c.height);
  expect_heights(
      press("remote_video_view_updown/up", "videoremote", static_cast<int>(c.heights.size())),
      c.heights);
  EXPECT_TRUE(take_sent().empty());
  const auto& view = at(el::videoremote);
  EXPECT_NEAR(view.width(), view.height() * c.width / c.height, 1e-9);
  EXPECT_EQ(at(el::remotemoni_mat).rect(), view.rect());
  // Growing must not move the left edge: the view and both bars stay at fast_x.
  for (const auto name : {"videoremote", "remote_video_view_updown", "remote_video_fps_bft_view"}) {
    EXPECT_DOUBLE_EQ(at_path(name).x(), app->state.fast_x) << name;
  }
}

// In the first case 311.9 is below 330, so one more step to 355.6 is allowed and the next is
// refused. In the second, 304.0 is below 320 and leads to 346.6.
INSTANTIATE_TEST_SUITE_P(
    Aspects, GrowLimitTest,
    ::testing::Values(
        // 4:3: limit 240 + 90 = 330; 355.6 is not below it.
        GrowCase{"four_three", 320, 240, {273.6, 311.9, 355.6, 355.6}},
        // 16:9: limit 180 + 140 = 320.
        GrowCase{"sixteen_nine", 320, 180, {205.2, 233.9, 266.7, 304.0, 346.6, 346.6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewSizeTest, ShrinkStepsFrom240UntilTheFloor) {
  set_send_home(320, 240);
  const auto heights = press("send_video_view_updown/down", "videoCamera", 7);
  // 124.6 is still above 124, so one more step is allowed; 109.3 is the floor.
  expect_heights(heights, {210.5, 184.7, 162.0, 142.1, 124.6, 109.3, 109.3});
  const auto sent = take_sent();
  // Seven presses but six messages, since the last one is refused. The size is asserted before the
  // elements are read.
  ASSERT_EQ(sent.size(), 6u);
  // The height travels as its shortest exact text.
  EXPECT_EQ(sent[0], "send_video_view_height_210.5263157894737");
  EXPECT_EQ(sent[1], "send_video_view_height_184.6722068328717");
}

TEST_F(ViewSizeTest, ShrinkFromTheFloorChangesAndSendsNothing) {
  // Exactly 124 is already refused, so a step needs a height strictly above the floor.
  set_send_home(160, 124);
  const auto before = at(el::videoCamera).rect();
  app->views.size.send_video_view_down();
  EXPECT_EQ(at(el::videoCamera).rect(), before);
  EXPECT_TRUE(take_sent().empty());

  set_return_home(160, 124);
  const auto return_before = at(el::videoremote).rect();
  app->views.size.remote_video_view_down();
  EXPECT_EQ(at(el::videoremote).rect(), return_before);
}

TEST_F(ViewSizeTest, StepsKeepTheTopLeftCorner) {
  const auto before = at(el::videoCamera).rect();
  // Down and up cancel each other, as one divides by 1.14 and the other multiplies by it. The
  // height is compared with a small tolerance because the round trip may not restore the last
  // bits.
  app->views.size.send_video_view_down();
  app->views.size.send_video_view_up();
  EXPECT_DOUBLE_EQ(at(el::videoCamera).x(), before.x);
  EXPECT_DOUBLE_EQ(at(el::videoCamera).y(), before.y);
  EXPECT_NEAR(at(el::videoCamera).height(), before.height, 1e-9);
}

TEST_F(ViewSizeTest, ReturnViewFadeTogglesViewAndBacking) {
  // Three presses show that the fade switches back and forth. No full-screen mode is entered here,
  // so this fade works outside the modes, unlike that of the sent view.
  const std::vector<double> want{0.3, 1, 0.3};
  for (const double alpha : want) {
    EXPECT_TRUE(screen->deliver("remote_video_view_updown/valpha", {}));
    EXPECT_DOUBLE_EQ(at(el::videoremote).alpha(), alpha);
    EXPECT_DOUBLE_EQ(at(el::remotemoni_mat).alpha(), alpha);
    EXPECT_EQ(app->state.remote_video_view_updown_valpha_flag, alpha < 1);
  }
  EXPECT_TRUE(take_sent().empty());
}

}  // namespace
}  // namespace vexa::test
