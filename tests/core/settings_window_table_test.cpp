// The settings window's table against the layout: a control added to the window without a row
// would be left out of locking, storing and restoring without a word.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/settings_window_table.hpp"
#include "ui/screen.hpp"

namespace vexa {
namespace {

using settings_window::controls;
using settings_window::not_settings;

// Checks both directions: each listed path must exist in the layout, and each child of window3
// must be listed, either as a row or as no setting.
TEST(SettingsWindowTable, EveryWindowControlIsARowOrNoSettingAndEveryRowIsInTheLayout) {
  auto screen = ui::Screen::from_builtin_layout();
  std::set<std::string> listed;
  for (const auto& c : controls) {
    EXPECT_TRUE(screen->find(c.name.path)) << c.name.path << " is not in the layout";
    // insert() reports false for a path already present. Because both loops share the set, this
    // catches a repeated row as well as a path that stands in both lists.
    EXPECT_TRUE(listed.insert(std::string(c.name.path)).second) << c.name.path << " twice";
  }
  for (const auto& n : not_settings) {
    EXPECT_TRUE(screen->find(n.path)) << n.path << " is not in the layout";
    EXPECT_TRUE(listed.insert(std::string(n.path)).second) << n.path << " is also a row";
  }
  for (const auto& child : (*screen)[el::window3].children())
    EXPECT_TRUE(listed.count(child->path())) << child->path() << " has no row";
}

TEST(SettingsWindowTable, WhatIsStoredOrRestoredHasAKeyAndWhatIsRestoredADefault) {
  using settings_window::Restore;
  using settings_window::Store;
  for (const auto& c : controls) {
    // A row restored as input_level needs no key unless it is also stored. Any other kind of
    // restoring needs one.
    const bool uses_key =
        c.store != Store::none || (c.restore != Restore::none && c.restore != Restore::input_level);
    if (uses_key) {
      EXPECT_FALSE(c.key.empty()) << c.name.path;
    }
    // A first connection selects and stores the default of what it restores.
    if (c.restore != Restore::none) {
      // Here input_level is not exempt: it may lack a key, but it still needs a default.
      EXPECT_NE(c.fallback.rule, settings_window::Default::Rule::none) << c.name.path;
    }
  }
}

TEST(SettingsWindowTable, TheExceptionsHoldWhereTheyShould) {
  const auto row = [](ui::Name name) {
    for (const auto& c : controls) {
      if (c.name == name) return c;
    }
    // Records the failure and returns the first row only because the lambda must return something;
    // the checks on that case then concern the wrong control.
    ADD_FAILURE() << name.path << " has no row";
    return controls.front();
  };
  const auto& w = el::window3;
  using settings_window::locks_now;
  using settings_window::unlocks_now;
  struct Case {
    ui::Name control;
    bool desktop;
    const char* quality_mode;
    bool emphasized;
    bool locks;
    bool unlocks;
  };
  // Each pair of rows changes one condition. For example, cameradevice locks only off the desktop,
  // qvalue_mc locks under "Image priority" but not under "Custom", and video_preset3 is spared
  // from locking while it is emphasized. Locking and unlocking are separate: bps_mc locks but is
  // not unlocked again.
  const Case cases[] = {
      {w.cameradevice, true, "Motion priority", false, false, true},
      {w.cameradevice, false, "Motion priority", false, true, true},
      {w.qvalue_mc, true, "Image priority", false, true, false},
      {w.qvalue_mc, true, "Custom", false, false, false},
      {w.bps_mc, true, "Custom", false, true, false},
      {w.video_codec, true, "Custom", false, true, true},
      {w.video_codec, false, "Custom", false, true, false},
      {w.video_preset3, true, "Custom", true, false, true},
      {w.video_preset3, true, "Custom", false, true, true},
      {w.sounddevice, true, "Custom", false, false, false},
  };
  for (const auto& c : cases) {
    const auto& r = row(c.control);
    EXPECT_EQ(locks_now(r, c.desktop, c.quality_mode, c.emphasized), c.locks) << c.control.path;
    // Unlocking depends on the row and the platform alone, so the quality mode and emphasis of a
    // case bear only on locks_now().
    EXPECT_EQ(unlocks_now(r, c.desktop), c.unlocks) << c.control.path;
  }
}

}  // namespace
}  // namespace vexa
