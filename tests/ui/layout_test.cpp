/*
 * Checks how layout JSON becomes a Screen, first with the built-in layout and then with small
 * inline documents. Each test builds its own Screen through a static factory and reads elements
 * back by path, so no state passes between tests. Bad input has to surface as std::runtime_error
 * from the factory call itself, before a Screen is handed out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/screen.hpp"

namespace vexa::ui {
namespace {

TEST(Layout, BuiltinLayoutLoadsOnTheDesignCanvas) {
  auto screen = Screen::from_builtin_layout();
  EXPECT_EQ(screen->design_width(), 1280);
  EXPECT_EQ(screen->design_height(), 720);
  // Top-level names are unique across all files, children unique among siblings.
  std::set<std::string> paths;
  // insert() yields false for a path already seen; EXPECT lets the loop go on, so one run names
  // every repeated path.
  for (Element* e : screen->all_elements())
    EXPECT_TRUE(paths.insert(e->path()).second) << e->path();
}

TEST(Layout, ReadsEveryDeclaredProperty) {
  auto screen = Screen::from_layout_json(R"({"design": [800, 600], "elements": [
    {"name": "w", "kind": "window", "rect": [10, 20, 300, 200], "visible": false, "children": [
      {"name": "b", "kind": "button", "rect": [1, 2, 3, 4], "states": ["a", "b"], "state": "b",
       "enabled": false, "emphasized": true, "text": "x"},
      {"name": "l", "kind": "drop_down", "items": ["one", ["Two", "2"]], "selected_index": 1,
       "rows": 6, "row_height": 40},
      {"name": "s", "kind": "slider", "range": [1, 60], "value": 24},
      {"name": "h", "kind": "text", "text": "a<br>b", "html": true, "alpha": 0.5}
    ]}]})");
  EXPECT_EQ(screen->design_width(), 800);
  Element& w = (*screen)["w"];
  EXPECT_FALSE(w.visible());
  EXPECT_EQ(w.rect(), (Rect{10, 20, 300, 200}));
  Element& b = (*screen)["w/b"];
  // "b" is the second declared state, so this cannot pass through the default to the first one.
  EXPECT_EQ(b.state(), "b");
  EXPECT_EQ(b.states(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(b.enabled());
  EXPECT_TRUE(b.emphasized());
  EXPECT_EQ(b.path(), "w/b");
  Element& l = w["l"];
  // A plain string serves as both label and data, while a pair gives them separately: ["Two", "2"]
  // becomes {"Two", "2"}. Index 1 counts from 0 and so selects that pair.
  EXPECT_EQ(l.items(), (std::vector<ListItem>{{"one", "one"}, {"Two", "2"}}));
  EXPECT_EQ(l.selected_item()->data, "2");
  EXPECT_EQ(l.row_count(), 6);
  EXPECT_EQ(w["s"].value(), 24);
  EXPECT_EQ(w["s"].maximum(), 60);
  EXPECT_EQ(w["h"].shown_text(), "a\nb");
  EXPECT_EQ(w["h"].alpha(), 0.5);
}

TEST(Layout, StatesDefaultToTheFirst) {
  // "design" is left out as well as "state", so this also shows that a layout loads without a
  // canvas size.
  auto screen = Screen::from_layout_json(
      R"({"elements": [{"name": "c", "kind": "clip", "states": ["on", "off"]}]})");
  EXPECT_EQ((*screen)["c"].state(), "on");
}

TEST(Layout, RejectsBadLayouts) {
  // Keep one fault per entry, since a second could hide that the first is no longer caught. For
  // example, index 1 fails because a single item allows only index 0.
  const char* bad[] = {
      "not json",
      R"([])",
      R"({"elements": [{"kind": "clip"}]})",
      R"({"elements": [{"name": "a", "kind": "sprite"}]})",
      R"({"elements": [{"name": "a/b", "kind": "clip"}]})",
      R"({"elements": [{"name": "a", "kind": "clip", "rect": [1, 2, 3]}]})",
      R"({"elements": [{"name": "a", "kind": "clip", "visibel": false}]})",
      R"({"elements": [{"name": "a", "kind": "clip", "states": ["x"], "state": "y"}]})",
      R"({"elements": [{"name": "a", "kind": "clip"}, {"name": "a", "kind": "text"}]})",
      R"({"elements": [{"name": "a", "kind": "clip", "children": [
          {"name": "c", "kind": "clip"}, {"name": "c", "kind": "clip"}]}]})",
      R"({"elements": [{"name": "a", "kind": "drop_down", "items": ["x"], "selected_index": 1}]})",
      R"({"elements": [{"name": "a", "kind": "slider", "range": [5, 1]}]})",
      R"({"elements": [{"name": "a", "kind": "text", "password": true}]})",
      R"({"elemnts": []})",
  };
  for (const char* text : bad) {
    EXPECT_THROW(Screen::from_layout_json(text), std::runtime_error) << text;
  }
}

TEST(Layout, MergedDocumentsStackInOrderAndMayNotRepeatNames) {
  auto screen = Screen::from_layout_documents({R"({"elements": [{"name": "a", "kind": "clip"}]})",
                                               R"({"elements": [{"name": "b", "kind": "clip"}]})"});
  // ASSERT ends the test here on a wrong size, before the next line indexes the list.
  ASSERT_EQ(screen->stacking_order().size(), 2u);
  EXPECT_EQ(screen->stacking_order()[0]->name(), "a");
  EXPECT_EQ(screen->depth((*screen)["b"]), 1);
  // Each document is valid alone; the clash appears only once they are merged.
  EXPECT_THROW(Screen::from_layout_documents({R"({"elements": [{"name": "a", "kind": "clip"}]})",
                                              R"({"elements": [{"name": "a", "kind": "clip"}]})"}),
               std::runtime_error);
  EXPECT_THROW(Screen::from_layout_documents({R"({"design": [1, 1]})", R"({"design": [2, 2]})"}),
               std::runtime_error);
}

}  // namespace
}  // namespace vexa::ui
