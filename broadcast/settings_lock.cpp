/*
 * Applies the shared control table to the settings window: locks_now and unlocks_now decide for
 * each control, while the title list's enabled flag is set apart from the table.
 */
#include "broadcast/settings_lock.hpp"

#include <string>

#include "capture/list_select.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/settings_window_table.hpp"
#include "core/text_formats.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void lock_settings(Context& ctx, BroadcastState& own) {
  auto& s = ctx.screen;
  const bool desktop = ctx.state.Capabilities_os == "PC";
  // Read before any control is disabled; the quality mode and each control's emphasis decide what
  // gets locked.
  const std::string quality_mode = lists::selected_data(s[el::window3.quority_mc]);
  for (const auto& c : settings_window::controls) {
    auto& control = s[c.name];
    if (settings_window::locks_now(c, desktop, quality_mode, control.emphasized()))
      control.set_enabled(false);
  }
  own.publishName_list_enabled = false;
  fontsize(ctx);
}

void unlock_settings(Context& ctx, BroadcastState& own, SettingsWindow& window) {
  const bool desktop = ctx.state.Capabilities_os == "PC";
  for (const auto& c : settings_window::controls) {
    // A control that the table declines keeps its present state, since nothing here disables it.
    if (settings_window::unlocks_now(c, desktop)) ctx.screen[c.name].set_enabled(true);
  }
  own.publishName_list_enabled = true;
  // Bandwidth and picture quality follow the quality mode; that rule also restyles the lists.
  window.quority_change();
}

}  // namespace vexa
