// Stored list positions from a settings record that may hold anything: only a whole number that
// names an item is applied; everything else leaves the list's selection alone.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/list_select.hpp"
#include "tests/capture/capture_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

class ListSelect : public CaptureFixture {};

TEST_F(ListSelect, OnlyAStoredWholeNumberInsideTheListIsApplied) {
  start();
  auto& list = at(el::window3.fps_mc);  // five items
  struct Case {
    std::optional<platform::StoredValue> stored;
    bool applied;
    int position;
  };
  const Case cases[] = {
      {platform::StoredValue(3.0), true, 3},
      {platform::StoredValue(0.0), true, 0},
      {platform::StoredValue(5.0), false, 2},
      {platform::StoredValue(-1.0), false, 2},
      {platform::StoredValue(1.5), false, 2},
      {platform::StoredValue(std::nan("")), false, 2},
      {platform::StoredValue(std::string("3")), false, 2},
      {platform::StoredValue(true), false, 2},
      {std::nullopt, false, 2},
  };
  for (const auto& c : cases) {
    list.set_selected_index(2);
    if (c.stored) {
      platform.record.set("fps_mc", *c.stored);
    } else {
      platform.record.remove("fps_mc");
    }
    EXPECT_EQ(lists::select_stored(app.core.settings, list, "fps_mc"), c.applied);
    EXPECT_EQ(list.selected_index(), c.position);
  }
}

TEST_F(ListSelect, SelectedNumberNeedsAWholeNumericDatum) {
  start();
  EXPECT_EQ(lists::selected_number(at(el::window3.fps_mc)), 30);
  at(el::window3.setmode_mc).set_selected_index(0);
  EXPECT_EQ(lists::selected_number(at(el::window3.setmode_mc)),
            std::nullopt);  // "Camera size priority"
  at(el::window3.fps_mc).set_selected_index(-1);
  EXPECT_EQ(lists::selected_number(at(el::window3.fps_mc)), std::nullopt);
  EXPECT_EQ(lists::selected_data(at(el::window3.fps_mc)), "");
}

}  // namespace
}  // namespace vexa::test
