/*
 * Disables the controls of window3 for the length of a broadcast and enables them again
 * afterwards. The two functions are not mirror images: the lock depends on platform, quality mode
 * and the preset in use, while the unlock enables a fixed set and leaves bandwidth and picture
 * quality to quority_change.
 */
#include "broadcast/settings_lock.hpp"

#include <initializer_list>

#include "capture/list_select.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/text_formats.hpp"

namespace vexa {

namespace {

constexpr std::initializer_list<const char*> preset_buttons = {
    "video_preset1", "video_preset2", "video_preset3", "video_preset4",
    "video_preset5", "video_preset6", "audio_preset1", "audio_preset2"};

void set_enabled(ui::Element& window, std::initializer_list<const char*> children, bool enabled) {
  for (const char* child : children) window[child].set_enabled(enabled);
}

}  // namespace

void lock_settings(Context& ctx) {
  auto& win3 = ctx.screen["window3"];
  const bool desktop = ctx.state.Capabilities_os == "PC";
  set_enabled(
      win3,
      {"size_mc", "video_codec", "fps_mc", "keyf_Slider", "audiocodec_mc", "audioreate_mc",
       "size_hosei_mc", "setmode_mc", "quority_mc", "bps_mc", "ugoki_fast_bt", "hinshitsu_fast_bt"},
      false);
  // On a PC the camera list stays usable during a broadcast; elsewhere it is locked.
  if (!desktop) win3["cameradevice"].set_enabled(false);
  if (lists::selected_data(win3["quority_mc"]) == "Image priority")
    win3["qvalue_mc"].set_enabled(false);
  // The preset in use stays reachable, so the user still sees which one it is.
  for (const char* preset : preset_buttons) {
    // Emphasis marks the preset in use.
    if (!win3[preset].emphasized()) win3[preset].set_enabled(false);
  }
  ctx.state.publishName_list_enabled = false;
  fontsize(ctx);
}

void unlock_settings(Context& ctx, SettingsWindow& window) {
  auto& win3 = ctx.screen["window3"];
  set_enabled(win3,
              {"size_mc", "cameradevice", "fps_mc", "keyf_Slider", "audiocodec_mc", "audioreate_mc",
               "size_hosei_mc", "setmode_mc", "quority_mc", "ugoki_fast_bt", "hinshitsu_fast_bt"},
              true);
  // The lock disables the codec list on every platform, but only a PC gets it back.
  if (ctx.state.Capabilities_os == "PC") win3["video_codec"].set_enabled(true);
  // No look at emphasis is needed here, since enabling the preset that was left enabled changes
  // nothing.
  set_enabled(win3, preset_buttons, true);
  ctx.state.publishName_list_enabled = true;
  // Bandwidth and picture quality follow the quality mode; that rule also restyles the lists.
  window.quority_change();
}

}  // namespace vexa
