#pragma once
// What a successful connection restores from the settings store: the settings window (in a
// fixed order, writing the default of each absent key), the share window's choices written
// back, and the pointer calibration offsets. Nothing here flushes.

namespace vexa {

struct Context;
class Presets;
class SettingsStore;
class SettingsWindow;

void restore_settings_window(Context& ctx, SettingsStore& settings, SettingsWindow& window,
                             Presets& presets);
// The share window's `remote_type`, `grass_type` and `broadcastautomode_mc` positions, as texts.
void store_share_choices(Context& ctx, SettingsStore& settings);

}  // namespace vexa
