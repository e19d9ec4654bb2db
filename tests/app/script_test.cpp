/*
 * Checks the timed scripts that drive a screen. parse_script takes the whole text and a screen,
 * against which it checks the element paths, and returns either steps sorted by time or the error
 * of the first bad line. perform then carries out one step on the screen and tells by its result
 * whether that worked; waiting for a step's time is not its part, so the tests run the steps back
 * to back.
 */
#include <gtest/gtest.h>

#include "app/script.hpp"

namespace vexa::app {
namespace {

std::unique_ptr<ui::Screen> screen() {
  return ui::Screen::from_layout_json(R"({"elements": [
    {"name": "b", "kind": "button"},
    {"name": "w", "kind": "window", "children": [
      {"name": "in", "kind": "text_input"},
      {"name": "list", "kind": "drop_down", "items": ["a", "b", "c"]},
      {"name": "s", "kind": "slider", "range": [0, 100]}]}]})");
}

TEST(Script, ParsesStepsInTimeOrder) {
  auto s = screen();
  auto r = parse_script(
      "# sign in\n"
      "\n"
      "2.5 click b\n"
      "0.5 text w/in 日本語 の 名前\r\n"
      "1 change w/list 2\n"
      "1 change w/s 42.5\n"
      "3 over b\n"
      "9 quit\n",
      *s);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.steps.size(), 6u);
  // The text is the rest of the line with its inner spaces; the carriage return at the end is
  // dropped.
  EXPECT_EQ(r.steps[0].text, "日本語 の 名前");
  // Script times are seconds and steps hold milliseconds: 0.5 becomes 500.
  EXPECT_EQ(r.steps[0].at_ms, 500);
  EXPECT_EQ(r.steps[1].path, "w/list");  // equal times keep file order
  EXPECT_EQ(r.steps[2].number, 42.5);
  // The click stands first in the script but has time 2.5, so it sorts behind the steps at 0.5, 1
  // and 1.
  EXPECT_EQ(r.steps[3].action, ScriptStep::Action::pointer);
  EXPECT_EQ(r.steps[4].pointer, ui::EventType::over);
  EXPECT_EQ(r.steps[5].action, ScriptStep::Action::quit);

  for (const auto& step : r.steps) EXPECT_TRUE(perform(step, *s)) << step.line;
  EXPECT_EQ((*s)["w/in"].text(), "日本語 の 名前");
  EXPECT_EQ((*s)["w/list"].selected_index(), 2);
  EXPECT_EQ((*s)["w/s"].value(), 42.5);
}

TEST(Script, PointerStepsMayCarryAPositionAndDumpIsAStepOfItsOwn) {
  auto s = screen();
  std::vector<ui::UiEvent> events;
  s->on("b", ui::EventType::move, [&](const ui::UiEvent& e) { events.push_back(e); });
  auto r = parse_script("0 move b 12.5 -3\n0 move b\n1 dump\n", *s);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_EQ(r.steps[2].action, ScriptStep::Action::dump);
  for (const auto& step : r.steps) EXPECT_TRUE(perform(step, *s));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].local_x, 12.5);
  EXPECT_EQ(events[0].local_y, -3);
  // A pointer step without a position reports 0.
  EXPECT_EQ(events[1].local_x, 0);
  EXPECT_EQ(parse_script("0 down b 5", *s).error, "line 1: down wants X and Y or nothing");
  EXPECT_EQ(parse_script("0 down b x 5", *s).error, "line 1: down wants X and Y or nothing");
}

TEST(Script, NamesTheFirstBadLine) {
  auto s = screen();
  struct Case {
    const char* text;
    const char* error;
  };
  // The expected errors are compared in full, so a change of wording in the parser has to be made
  // here too.
  const Case cases[] = {
      {"x click b", "line 1: bad time \"x\""},
      {"-1 click b", "line 1: bad time \"-1\""},
      {"1 click", "line 1: no element for click"},
      {"1 click nope", "line 1: no element \"nope\" in the layout"},
      {"1 click b\n2 press b", "line 2: unknown event \"press\""},
      {"1 change w/list", "line 1: change wants a list position or a value"},
      {"1 text b hello", "line 1: \"b\" is not a text input"},
  };
  for (const auto& c : cases) {
    auto r = parse_script(c.text, *s);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_TRUE(r.steps.empty());
  }
}

TEST(Script, UnreachableElementsAreReported) {
  auto s = screen();
  (*s)["w"].set_visible(false);
  // Both lines parse although w is hidden and the list has three rows: visibility and row range
  // are checked when a step is performed, as they can change while a script runs.
  auto r = parse_script("0 change w/list 1\n0 change w/list 9", *s);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_FALSE(perform(r.steps[0], *s));
  (*s)["w"].set_visible(true);
  EXPECT_FALSE(perform(r.steps[1], *s));  // no row 9
}

}  // namespace
}  // namespace vexa::app
