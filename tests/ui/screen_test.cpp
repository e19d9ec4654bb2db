/*
 * Checks the behaviour of a loaded Screen: lookup, change notices, stacking, value limits,
 * simulated user input and the HTML-to-text conversion. Code addresses elements by path and sets
 * properties, and listeners hear only the sets that alter something. The user_ helpers act like a
 * person at the screen: they refuse hidden, disabled or absent targets, and otherwise update the
 * element and run its handler. deliver() calls a handler directly and tells whether there was one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_text.hpp"
#include "ui/input.hpp"
#include "ui/screen.hpp"

namespace vexa::ui {
namespace {

// Each test gets its own fresh screen. The order a, b, w, c is also the starting stacking order,
// and "b" starts in "passive", its first state.
std::unique_ptr<Screen> small_screen() {
  return Screen::from_layout_json(R"({"elements": [
    {"name": "a", "kind": "clip"},
    {"name": "b", "kind": "button", "states": ["passive", "active"]},
    {"name": "w", "kind": "window", "children": [
      {"name": "ok", "kind": "button"},
      {"name": "list", "kind": "drop_down", "items": ["x", "y"]},
      {"name": "in", "kind": "text_input"},
      {"name": "r", "kind": "radio"},
      {"name": "s", "kind": "slider", "range": [0, 100]}]},
    {"name": "c", "kind": "clip"}]})");
}

// EXPECT_DEATH runs its statement in a child process and matches the error output, so the screen
// here survives every abort. A nested lookup reports the full path from the root, as in
// "w/ok/deeper". Code that must cope with an absent element uses find(), which returns null.
TEST(Screen, MissingNamesAndStatesAbortWithThePath) {
  auto screen = small_screen();
  EXPECT_DEATH((*screen)["nope"], "no element \"nope\"");
  EXPECT_DEATH((*screen)["w/nope"], "no element \"w/nope\"");
  EXPECT_DEATH((*screen)["w"]["ok"]["deeper"], "no element \"w/ok/deeper\"");
  EXPECT_DEATH((*screen)["b"].set_state("broadcast_stop"), "\"b\" has no state \"broadcast_stop\"");
  EXPECT_DEATH(screen->on("w/missing", EventType::click, [](const UiEvent&) {}), "w/missing");
  EXPECT_EQ(screen->find("w/nope"), nullptr);
  EXPECT_EQ(&(*screen)["w/ok"], &(*screen)["w"]["ok"]);
}

TEST(Screen, ListenerHearsOnlyRealChanges) {
  auto screen = small_screen();
  std::vector<std::string> heard;
  screen->set_change_listener([&](const Element& e) { heard.push_back(e.path()); });
  Element& b = (*screen)["b"];
  b.set_state("passive");  // already so
  b.set_state("active");
  b.set_visible(true);  // already so
  b.set_visible(false);
  (*screen)["w/in"].set_text("x");
  (*screen)["w/in"].set_text("x");
  (*screen)["w/in"].set_html_text("x");  // same text, now HTML: a change
  // Of the seven calls four count: state and visibility of "b" once each, then the new text and
  // the switch to HTML. Sets that repeat the current value stay silent.
  EXPECT_EQ(heard, (std::vector<std::string>{"b", "b", "w/in", "w/in"}));
}

TEST(Screen, EveryListenerHearsTheChangesUntilRemoved) {
  auto screen = small_screen();
  std::vector<std::string> first, second;
  screen->set_change_listener([&](const Element& e) { first.push_back(e.path()); });
  // The added listener works beside the one already set, and its id is the handle needed to remove
  // it again.
  const int id = screen->add_change_listener([&](const Element& e) { second.push_back(e.path()); });
  (*screen)["a"].set_visible(false);
  screen->remove_change_listener(id);
  (*screen)["c"].set_visible(false);
  EXPECT_EQ(first, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(second, (std::vector<std::string>{"a"}));
}

TEST(Screen, StackingOrderRaisesAndSwaps) {
  auto screen = small_screen();
  auto names = [&] {
    std::string s;
    for (Element* e : screen->stacking_order()) s += e->name();
    return s;
  };
  EXPECT_EQ(names(), "abwc");
  screen->raise_to_top((*screen)["a"]);
  EXPECT_EQ(names(), "bwca");
  // Only the two named elements trade places: "b" at 0 and "a" at 3 swap, while "w" and "c" stay
  // where they are.
  screen->swap_depths((*screen)["b"], (*screen)["a"]);
  EXPECT_EQ(names(), "awcb");
  // Only top-level elements take part in the stacking order, so a child has no depth and gives -1.
  EXPECT_EQ(screen->depth((*screen)["w/ok"]), -1);
}

TEST(Screen, ListsAndSlidersKeepTheirValuesInRange) {
  auto screen = small_screen();
  Element& list = (*screen)["w/list"];
  list.set_selected_index(1);
  EXPECT_EQ(list.selected_item()->label, "y");
  list.set_selected_index(7);  // outside: nothing selected
  EXPECT_EQ(list.selected_item(), nullptr);
  list.set_selected_index(1);
  // Index 1 no longer exists in a list of one item, so the selection is cleared to -1 instead of
  // moving to the remaining row.
  list.set_items({{"only", "1"}});  // the selection left the list
  EXPECT_EQ(list.selected_index(), -1);
  Element& s = (*screen)["w/s"];
  // A slider clamps where a list clears: 150 becomes 100, the upper end of its range.
  s.set_value(150);
  EXPECT_EQ(s.value(), 100);
}

TEST(Screen, UserInputReachesOnlyVisibleEnabledElements) {
  auto screen = small_screen();
  std::vector<std::string> log;
  auto record = [&](const std::string& what) {
    return [&log, what](const UiEvent& e) {
      log.push_back(what + (e.type == EventType::change ? ":change" : ":click"));
    };
  };
  screen->on("w/ok", EventType::click, record("ok"));
  screen->on("w/list", EventType::change, record("list"));
  screen->on("w/in", EventType::change, record("in"));
  screen->on("w/s", EventType::change, record("s"));
  EXPECT_TRUE(user_click(*screen, "w/ok"));
  EXPECT_TRUE(user_choose(*screen, "w/list", 1));
  EXPECT_FALSE(user_choose(*screen, "w/list", 2));  // no such row
  EXPECT_TRUE(user_type(*screen, "w/in", "日本語"));
  EXPECT_TRUE(user_slide(*screen, "w/s", 40));
  (*screen)["w"].set_visible(false);
  // Hiding the window blocks the button inside it although the button's own visibility was never
  // changed.
  EXPECT_FALSE(user_click(*screen, "w/ok"));
  (*screen)["w"].set_visible(true);
  (*screen)["w/ok"].set_enabled(false);
  EXPECT_FALSE(user_click(*screen, "w/ok"));
  // An unknown path is simply refused here, whereas looking it up with operator[] aborts.
  EXPECT_FALSE(user_click(*screen, "nope"));
  EXPECT_EQ(log, (std::vector<std::string>{"ok:click", "list:change", "in:change", "s:change"}));
  EXPECT_EQ((*screen)["w/list"].selected_index(), 1);
  EXPECT_EQ((*screen)["w/in"].text(), "日本語");
  EXPECT_EQ((*screen)["w/s"].value(), 40);
  // No handler is registered for the radio button, yet the click counts and selects it.
  EXPECT_TRUE(user_click(*screen, "w/r"));
  EXPECT_TRUE((*screen)["w/r"].selected());
}

TEST(Screen, HandlerMayReplaceItselfWhileRunning) {
  auto screen = small_screen();
  int second = 0;
  // on() replaces the handler for that element and event. The running handler must stay alive
  // while its replacement is stored: the first delivery only installs the new one, and the second
  // runs it once.
  screen->on("a", EventType::click, [&](const UiEvent&) {
    screen->on("a", EventType::click, [&](const UiEvent&) { ++second; });
  });
  EXPECT_TRUE(screen->deliver("a", UiEvent{}));
  EXPECT_TRUE(screen->deliver("a", UiEvent{}));
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(screen->deliver("c", UiEvent{}));
}

TEST(HtmlText, ShowsWhatAReaderSees) {
  struct Case {
    const char* html;
    const char* shown;
  };
  // Decimal 12354 and hexadecimal 3042 are the same character. Unknown entities, a lone ampersand
  // and a "<" that opens no tag stay as typed. Code point 110000 lies just beyond the Unicode
  // limit of 10FFFF and becomes the replacement character, written here as its three UTF-8 bytes.
  const Case cases[] = {
      {"plain", "plain"},
      {"line one<br>line two", "line one\nline two"},
      {"a<BR/>b<br />c", "a\nb\nc"},
      {"<font color='#ff0000'>red</font>", "red"},
      {"&lt;b&gt; &amp; &quot;&apos;", "<b> & \"'"},
      {"&#12354;&#x3042;", "ああ"},
      {"&unknown; & x", "&unknown; & x"},
      {"a < b", "a < b"},
      {"&#x110000;", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_plain(c.html), c.shown) << c.html;
}

}  // namespace
}  // namespace vexa::ui
