#pragma once
// The six video presets, the two audio presets and the motion-or-quality quick choice of the
// settings window's basic page. A preset only sets list positions and its mark; the capture
// configuration applies and saves them.

#include <string>

#include "ui/element_names.hpp"

namespace vexa {

struct Context;
struct CaptureState;
class SettingsWindow;

enum class PresetFamily { video, audio };

// The preset buttons of the settings window, numbered from 1.
inline constexpr ui::Name video_preset_buttons[] = {
    el::window3.video_preset1, el::window3.video_preset2, el::window3.video_preset3,
    el::window3.video_preset4, el::window3.video_preset5, el::window3.video_preset6};
inline constexpr ui::Name audio_preset_buttons[] = {el::window3.audio_preset1,
                                                    el::window3.audio_preset2};

class Presets {
 public:
  Presets(Context& ctx, CaptureState& own, SettingsWindow& settings_window)
      : ctx_(ctx), own_(own), settings_window_(settings_window) {}

  void video_preset1_set() { video_preset_set(1); }
  void video_preset2_set() { video_preset_set(2); }
  void video_preset3_set() { video_preset_set(3); }
  void video_preset4_set() { video_preset_set(4); }
  void video_preset5_set() { video_preset_set(5); }
  void video_preset6_set() { video_preset_set(6); }
  void video_preset_set(int number);  // 1 to 6

  void audio_preset1_set() { audio_preset_set(1); }
  void audio_preset2_set() { audio_preset_set(2); }
  void audio_preset_set(int number);  // 1 or 2

  void ugoki_fast_bt_function() { quick_choice(false); }
  void hinshitsu_fast_bt_function() { quick_choice(true); }

  // Emphasizes preset `number` (1 to `count`) of the family and no other.
  void emphasize_only(PresetFamily family, int count, int number);
  // The same for a mark restored from the settings store: number 0 clears the mark.
  void restore_mark(PresetFamily family, int count, int number);

 private:
  void quick_choice(bool quality);
  void set_codec_for_platform();

  Context& ctx_;
  CaptureState& own_;
  SettingsWindow& settings_window_;
};

}  // namespace vexa
