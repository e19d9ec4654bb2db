#include "broadcast/settings_lock.hpp"

#include <initializer_list>

#include "capture/list_select.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/text_formats.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

constexpr ui::Names preset_buttons = {el::window3.video_preset1, el::window3.video_preset2,
                                      el::window3.video_preset3, el::window3.video_preset4,
                                      el::window3.video_preset5, el::window3.video_preset6,
                                      el::window3.audio_preset1, el::window3.audio_preset2};

void set_enabled(ui::Element& window, ui::Names children, bool enabled) {
  for (const ui::Name child : children) window[child].set_enabled(enabled);
}

}  // namespace

void lock_settings(Context& ctx) {
  auto& win3 = ctx.screen[el::window3];
  const bool desktop = ctx.state.Capabilities_os == "PC";
  set_enabled(win3,
              {el::window3.size_mc, el::window3.video_codec, el::window3.fps_mc,
               el::window3.keyf_Slider, el::window3.audiocodec_mc, el::window3.audioreate_mc,
               el::window3.size_hosei_mc, el::window3.setmode_mc, el::window3.quority_mc,
               el::window3.bps_mc, el::window3.ugoki_fast_bt, el::window3.hinshitsu_fast_bt},
              false);
  if (!desktop) win3[el::window3.cameradevice].set_enabled(false);
  if (lists::selected_data(win3[el::window3.quority_mc]) == "Image priority")
    win3[el::window3.qvalue_mc].set_enabled(false);
  // The preset in use stays reachable, so the user still sees which one it is.
  for (const ui::Name preset : preset_buttons) {
    if (!win3[preset].emphasized()) win3[preset].set_enabled(false);
  }
  ctx.state.publishName_list_enabled = false;
  fontsize(ctx);
}

void unlock_settings(Context& ctx, SettingsWindow& window) {
  auto& win3 = ctx.screen[el::window3];
  set_enabled(win3,
              {el::window3.size_mc, el::window3.cameradevice, el::window3.fps_mc,
               el::window3.keyf_Slider, el::window3.audiocodec_mc, el::window3.audioreate_mc,
               el::window3.size_hosei_mc, el::window3.setmode_mc, el::window3.quority_mc,
               el::window3.ugoki_fast_bt, el::window3.hinshitsu_fast_bt},
              true);
  if (ctx.state.Capabilities_os == "PC") win3[el::window3.video_codec].set_enabled(true);
  set_enabled(win3, preset_buttons, true);
  ctx.state.publishName_list_enabled = true;
  // Bandwidth and picture quality follow the quality mode; that rule also restyles the lists.
  window.quority_change();
}

}  // namespace vexa
