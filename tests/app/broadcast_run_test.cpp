// The headless broadcast of --broadcast / --title / --for, driven against the screen model with
// a stand-in publish button.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/broadcast_run.hpp"
#include "app/options.hpp"
#include "ui/element_names.hpp"

namespace vexa::app {
namespace {

using Outcome = BroadcastRun::Outcome;
using Button = el::DoPublishMc;

// Plays the publisher's part on the real screen layout. A test sets the button's state, calls
// poll() with a time in milliseconds and looks at which presses the run made. No real clock is
// involved.
class BroadcastRunTest : public ::testing::Test {
 protected:
  BroadcastRunTest() {
    auto& button = (*screen)[el::doPublish_mc];
    set(Button::broadcast_passive);
    // The publisher: a press starts (or is refused), a second press drains first.
    screen->on(el::doPublish_mc, ui::EventType::click, [this, &button](const ui::UiEvent&) {
      // Recorded before the state changes, so each entry tells what the button offered when it was
      // pressed. The captured button refers to the screen's element itself, so it outlives the
      // constructor's local name.
      presses.push_back(button.state());
      if (screen->in_state(Button::broadcast_start) && !refuse)
        set(Button::broadcast_stop);
      else if (screen->in_state(Button::broadcast_stop))
        set(Button::broadcast_stop_processing);
    });
  }
  void set(ui::StateName<Button> state) { screen->set_state(state); }

  std::unique_ptr<ui::Screen> screen = ui::Screen::from_builtin_layout();
  std::vector<std::string> presses;  // the button's state at each press
  std::vector<std::string> picked;
  bool refuse = false;
  // Knows only "live_a"; false stands for a title that is not on offer.
  BroadcastRun::PickTitle pick = [this](const std::string& s_name) {
    picked.push_back(s_name);
    return s_name == "live_a";
  };
};

TEST_F(BroadcastRunTest, PressesWhenUsablePicksTheTitleAndStopsAfterTheGivenTimeOnceDrained) {
  // The time is given in seconds, while poll() counts in milliseconds.
  BroadcastRun run(*screen, {"live_a", 2.5}, pick);
  EXPECT_EQ(run.poll(0), Outcome::running);
  set(Button::broadcast_start);
  EXPECT_EQ(run.poll(100), Outcome::running);
  EXPECT_EQ(picked, (std::vector<std::string>{"live_a"}));
  // The press came at 100, but the time runs from the poll that first sees the broadcast on air:
  // 200 + 2500 = 2700. Hence no stop at 2699 and one at 2700.
  EXPECT_EQ(run.poll(200), Outcome::running);  // on air from here
  EXPECT_EQ(run.poll(2699), Outcome::running);
  EXPECT_EQ(presses, (std::vector<std::string>{std::string(Button::broadcast_start.name)}));
  EXPECT_EQ(run.poll(2700), Outcome::running);
  EXPECT_EQ(presses, (std::vector<std::string>{std::string(Button::broadcast_start.name),
                                               std::string(Button::broadcast_stop.name)}));
  EXPECT_EQ(run.poll(2800), Outcome::running);  // draining
  set(Button::broadcast_start);
  EXPECT_EQ(run.poll(3300), Outcome::done);
  // The button is usable again after the drain, yet the run must not start a second broadcast.
  EXPECT_EQ(presses.size(), 2u);
}

TEST_F(BroadcastRunTest, WithoutForItBroadcastsUntilTheClientEnds) {
  BroadcastRun run(*screen, {}, pick);
  set(Button::broadcast_start);
  run.poll(0);
  // Twenty polls, up to 95100 ms, and still only the first press, since no time was given. Without
  // a title the pick function is not called either.
  for (double t = 100; t < 100000; t += 5000) EXPECT_EQ(run.poll(t), Outcome::running);
  EXPECT_EQ(presses.size(), 1u);
  EXPECT_TRUE(picked.empty());
}

TEST_F(BroadcastRunTest, ARefusedStartOrAnUnknownTitleFails) {
  refuse = true;
  BroadcastRun refused(*screen, {"", 10}, pick);
  set(Button::broadcast_start);
  refused.poll(0);
  // The button still offers the start at the poll after the press, which is how a refusal shows.
  EXPECT_EQ(refused.poll(50), Outcome::failed);
  EXPECT_FALSE(refused.failure().empty());

  BroadcastRun unknown(*screen, {"nope", 10}, pick);
  EXPECT_EQ(unknown.poll(0), Outcome::failed);
  EXPECT_NE(unknown.failure().find("nope"), std::string::npos);
}

TEST_F(BroadcastRunTest, AStopDueWhileTheLinkIsRestoredWaitsForTheResumedBroadcast) {
  BroadcastRun run(*screen, {"", 1}, pick);
  set(Button::broadcast_start);
  run.poll(0);
  run.poll(10);
  set(Button::broadcast_passive);  // connection lost
  // On air since 10 with one second to go, the stop was due at 1010. It stays pending because a
  // passive button offers nothing to stop.
  EXPECT_EQ(run.poll(5000), Outcome::running);
  set(Button::broadcast_start);  // speed test over; the auto-publish timer presses, not us
  EXPECT_EQ(run.poll(6000), Outcome::running);
  EXPECT_EQ(presses.size(), 1u);
  set(Button::broadcast_stop);
  // The resumed broadcast is stopped at the first poll that sees it, as its time is long over.
  run.poll(8000);
  EXPECT_EQ(presses.back(), Button::broadcast_stop.name);
}

TEST_F(BroadcastRunTest, ABroadcastThatEndedByItselfFailsOnceItsTimeIsOver) {
  BroadcastRun run(*screen, {"", 2}, pick);
  set(Button::broadcast_start);
  run.poll(0);
  run.poll(10);
  set(Button::broadcast_start);  // the server refused the stream: the stop road ran
  // Due at 10 + 2000 = 2010. Until then the run keeps waiting, although the button is back at
  // start. Unlike in the lost-link test, no poll saw the button passive in between, and at the due
  // time the run fails.
  EXPECT_EQ(run.poll(1999), Outcome::running);
  EXPECT_EQ(run.poll(2010), Outcome::failed);
  EXPECT_FALSE(run.failure().empty());
  EXPECT_EQ(presses.size(), 1u);
}

// The state alone would allow a press; the hidden element must prevent it.
TEST_F(BroadcastRunTest, AnUnreachableButtonIsNotPressed) {
  BroadcastRun run(*screen, {}, pick);
  set(Button::broadcast_start);
  (*screen)["doPublish_mc"].set_visible(false);
  run.poll(0);
  EXPECT_TRUE(presses.empty());
}

TEST(BroadcastOptions, TitleAndForGoWithBroadcastAndForWantsPositiveSeconds) {
  // Covers both spellings, the value as the next argument and after "=", and a fraction of a
  // second.
  auto ok = parse_options({"--broadcast", "--title", "live_a", "--for=90.5"});
  ASSERT_TRUE(ok.options) << ok.error;
  EXPECT_TRUE(ok.options->broadcast);
  EXPECT_EQ(ok.options->title, "live_a");
  EXPECT_EQ(ok.options->for_seconds, 90.5);
  // The first two lack --broadcast; the others carry a bad value. "nan" needs its own case because
  // it compares false with every number, so a test for zero or less would let it pass.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--for", "10"},
                                                                {"--title", "x"},
                                                                {"--broadcast", "--for", "0"},
                                                                {"--broadcast", "--for", "-3"},
                                                                {"--broadcast", "--for", "10s"},
                                                                {"--broadcast", "--for", "nan"},
                                                                {"--broadcast", "--title="}}) {
    EXPECT_FALSE(parse_options(args).options) << args.back();
  }
}

}  // namespace
}  // namespace vexa::app
