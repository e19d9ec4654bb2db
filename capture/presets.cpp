/*
 * Turns a preset number into list positions of the settings window. The video path looks up a row
 * by platform class and quality button, sets the lists, then lets the settings window work out
 * which controls are enabled; the audio path picks the codec first and the sample rate second.
 * Both end by emphasizing the chosen button and keeping its mark in the capture state. The quick
 * choice goes by the emphasized button, not by the mark.
 */
#include "capture/presets.hpp"

#include <string>

#include "capture/list_select.hpp"
#include "capture/preset_table.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "ui/element_names.hpp"

namespace vexa {

// count bounds the loop over the button array, so it must not exceed the family's size. Number 0
// matches no button and takes the emphasis off all of them.
void Presets::emphasize_only(PresetFamily family, int count, int number) {
  const ui::Name* buttons =
      family == PresetFamily::video ? video_preset_buttons : audio_preset_buttons;
  for (int i = 1; i <= count; ++i) ctx_.screen[buttons[i - 1]].set_emphasized(i == number);
}

// Leaves the lists alone: 3 gives the mark "NO3", 0 gives an empty one.
void Presets::restore_mark(PresetFamily family, int count, int number) {
  emphasize_only(family, count, number);
  auto& mark =
      family == PresetFamily::video ? own_.preset_number_value : own_.preset_number_Audio_value;
  mark = number > 0 ? "NO" + std::to_string(number) : std::string();
}

void Presets::set_codec_for_platform() {
  auto& st = ctx_.state;
  auto& codec = ctx_.screen[el::window3.video_codec];
  if (st.Capabilities_os == "iOS" || st.Capabilities_os == "Android") {
    // Phones send Sorenson only.
    lists::select_if_in_list(codec, 0);
    codec.set_enabled(false);
    if (st.Capabilities_os == "iOS") codec.set_format(st.tf2_disenabled);
  } else {
    lists::select_if_in_list(codec, st.FFMPEG_transcodeenabled ? 2 : 0);
  }
}

void Presets::video_preset_set(int number) {
  auto& st = ctx_.state;
  auto& win3 = ctx_.screen[el::window3];
  const bool quality = win3[el::window3.hinshitsu_fast_bt].selected();
  const auto preset =
      video_preset(preset_column(st.Capabilities_os, quality), number, st.Capabilities_os_n);
  // An unknown number ends here, before a list, the emphasis or the mark has changed.
  if (!preset) return;

  lists::select_if_in_list(win3[el::window3.setmode_mc], 0);
  set_codec_for_platform();
  lists::select_if_in_list(win3[el::window3.size_mc], preset->size);
  lists::select_if_in_list(win3[el::window3.qvalue_mc], preset->quality);
  lists::select_if_in_list(win3[el::window3.fps_mc], preset->fps);
  if (preset->key_frames) {
    lists::select_if_in_list(win3[el::window3.keyf_level_list], preset->key_frames->position);
    win3[el::window3.keyf_Slider].set_value(preset->key_frames->value);
  }
  lists::select_if_in_list(win3[el::window3.quority_mc], preset->quority);
  if (preset->bps) lists::select_if_in_list(win3[el::window3.bps_mc], *preset->bps);
  // Must follow the selection in quority_mc, because it reads that list to enable or disable
  // bps_mc and qvalue_mc.
  settings_window_.quority_change();

  emphasize_only(PresetFamily::video, 6, number);
  own_.preset_number_value = "NO" + std::to_string(number);
}

void Presets::audio_preset_set(int number) {
  if (number != 1 && number != 2) return;
  auto& win3 = ctx_.screen[el::window3];
  // Remote assistance talks both ways: Speex; a plain broadcast: Nellymoser.
  lists::select_if_in_list(win3[el::window3.audiocodec_mc], channel_code(ctx_) != "NO" ? 1 : 0);
  // Has to run before the rate is selected, since it replaces the rate items. Position 1 then
  // means 11 kHz for Nellymoser but level 9 for Speex.
  settings_window_.audiocodec_change();
  lists::select_if_in_list(win3[el::window3.audioreate_mc], number == 1 ? 1 : 0);
  emphasize_only(PresetFamily::audio, 2, number);
  own_.preset_number_Audio_value = "NO" + std::to_string(number);
}

// The buttons are switched first because video_preset_set reads hinshitsu_fast_bt to choose its
// column. With no preset emphasized, the lists stay as they are.
void Presets::quick_choice(bool quality) {
  auto& win3 = ctx_.screen[el::window3];
  win3[el::window3.ugoki_fast_bt].set_selected(!quality);
  win3[el::window3.hinshitsu_fast_bt].set_selected(quality);
  for (int i = 1; i <= 6; ++i) {
    if (win3[video_preset_buttons[i - 1]].emphasized()) {
      video_preset_set(i);
      return;
    }
  }
}

}  // namespace vexa
