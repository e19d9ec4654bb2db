#pragma once
// Every control of the settings window `window3`, once, in the order a start restores them: its
// record key, the page that shows it, whether a broadcast locks it and the teardown unlocks it,
// how it is styled, and how it is stored and restored. Page switching, locking and unlocking,
// storing, restoring and the style rule loop over this table; the few real exceptions are the
// named predicates below it.

#include <array>
#include <string_view>

#include "core/settings_keys.hpp"
#include "ui/element_names.hpp"

namespace vexa::settings_window {

enum class Page { basic, detailed, both };

// The text formats fontsize() gives (core/text_formats.cpp).
enum class Style {
  list,          // drop-down: tf2, disabled tf2_disenabled, rows 40 high
  quick_choice,  // motion/quality radio: tf3, disabled tf3_disenabled
  button,        // presets, page buttons, apply: tf2, disabled tf2_disenabled
  none,          // sliders keep the toolkit's look
};

// What applying the window stores, and with which part of the apply.
enum class Store {
  none,
  video_position,  // the list's position, when the video part is applied
  video_value,     // the slider's value, same
  audio_position,  // the list's position, when the audio part is applied
  audio_value,     // the slider's value, same
};

// How a start restores the control from its record.
enum class Restore {
  none,          // restored with another row, or not at all
  list,          // the stored position, or the default selected and stored
  slider,        // the stored value, or the default set and stored
  camera,        // no choice stored is kept as "" except on a phone with a camera
  video_codec,   // a list, then fixed to the first entry on a phone
  quality_mode,  // a list whose stored choice re-applies the quality rule
  audio_codec,   // a list whose choice refills the rate list
  input_level,   // the list and its slider together (the next row)
  page,          // the page buttons, from the stored page
};

// The value a first connection stores when the record lacks the control's key.
struct Default {
  enum class Rule { none, number, text, camera, video_codec };
  Rule rule = Rule::none;
  double desktop = 0;
  double phone = 0;
  std::string_view text;
};
constexpr Default number(double desktop, double phone) {
  return {Default::Rule::number, desktop, phone, {}};
}
constexpr Default number(double both) { return number(both, both); }

struct Control {
  ui::Name name;
  std::string_view key;  // record key; empty: not stored under its own key
  Page page;
  bool locks_on_air;      // disabled while a broadcast runs (see the predicates)
  bool teardown_unlocks;  // enabled again by the teardown of the link and at a stop
  Style style;
  Store store;
  Restore restore;
  Default fallback;  // none: nothing is stored for an absent key
};

namespace key = settings_key;
inline constexpr const auto& w = el::window3;

inline constexpr std::array controls{
    Control{w.cameradevice, key::cameradevice, Page::both, true, true, Style::list,
            Store::video_position, Restore::camera, Default{Default::Rule::camera}},
    Control{w.size_mc, key::size_mc, Page::detailed, true, true, Style::list, Store::video_position,
            Restore::list, number(2)},
    Control{w.fps_mc, key::fps_mc, Page::detailed, true, true, Style::list, Store::video_position,
            Restore::list, number(0, 3)},
    Control{w.setmode_mc, key::setmode_mc, Page::detailed, true, true, Style::list,
            Store::video_position, Restore::list, number(0)},
    Control{w.size_hosei_mc, key::size_hosei_mc, Page::detailed, true, true, Style::list,
            Store::video_position, Restore::list, number(0)},
    Control{w.video_codec, key::video_codec, Page::detailed, true, true, Style::list,
            Store::video_position, Restore::video_codec, Default{Default::Rule::video_codec}},
    Control{w.keyf_level_list, key::keyf_level_list, Page::detailed, false, false, Style::list,
            Store::video_position, Restore::list, number(4)},
    Control{w.keyf_Slider, key::keyf_level_list_value, Page::detailed, true, true, Style::none,
            Store::video_value, Restore::slider, number(24)},
    Control{w.quority_mc, key::quority_mc, Page::detailed, true, true, Style::list,
            Store::video_position, Restore::quality_mode, number(0)},
    Control{w.bps_mc, key::bps_mc, Page::detailed, true, false, Style::list, Store::video_position,
            Restore::list, number(2)},
    Control{w.qvalue_mc, key::qvalue_mc, Page::detailed, true, false, Style::list,
            Store::video_position, Restore::list, number(1, 2)},
    Control{w.sounddevice, key::sounddevice, Page::both, false, false, Style::list,
            Store::audio_position, Restore::list, number(0)},
    Control{w.audiocodec_mc, key::audiocodec_mc, Page::detailed, true, true, Style::list,
            Store::audio_position, Restore::audio_codec, number(0)},
    Control{w.audioreate_mc, key::audioreate_mc, Page::detailed, true, true, Style::list,
            Store::audio_position, Restore::list, number(1)},
    Control{w.input_level_list, key::input_level_list_index, Page::both, false, false, Style::list,
            Store::audio_position, Restore::input_level, number(4)},
    Control{w.aSlider, key::input_level_list_data, Page::both, false, false, Style::none,
            Store::audio_value, Restore::none, number(60)},
    Control{w.kihon_mode, key::kihon_mode, Page::detailed, false, false, Style::button, Store::none,
            Restore::page, Default{Default::Rule::text, 0, 0, "true"}},
    Control{
        w.syousai_mode, {}, Page::basic, false, false, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset1, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset2, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset3, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset4, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset5, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.video_preset6, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.audio_preset1, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{
        w.audio_preset2, {}, Page::basic, true, true, Style::button, Store::none, Restore::none},
    Control{w.ugoki_fast_bt, key::ugoki_fast_bt, Page::basic, true, true, Style::quick_choice,
            Store::none, Restore::none},
    Control{w.hinshitsu_fast_bt, key::hinshitsu_fast_bt, Page::basic, true, true,
            Style::quick_choice, Store::none, Restore::none},
    Control{w.doSeting, {}, Page::both, false, false, Style::button, Store::none, Restore::none},
};

// Controls of the window that are no setting: they only close it.
inline constexpr std::array<ui::Name, 1> not_settings{w.subwindow_close};

// The exceptions to the flags above.
// The camera is locked on air only where the device cannot switch cameras live (not a desktop).
constexpr bool camera_locks_on_air(bool desktop) { return !desktop; }
// The video codec is unlocked only on a desktop: a phone has the one codec.
constexpr bool codec_unlocks(bool desktop) { return desktop; }
// Quality is locked on air only while "Image priority" lets it vary.
constexpr bool quality_locks_on_air(std::string_view quality_mode) {
  return quality_mode == "Image priority";
}
// A phone with a camera takes the first; elsewhere no choice ("") is stored.
constexpr bool camera_default_is_first(bool phone, bool has_camera) { return phone && has_camera; }
// A desktop that can have its stream converted starts with the converted codec (the third).
constexpr bool codec_default_is_converted(bool phone, bool transcoder_available) {
  return !phone && transcoder_available;
}
// A preset button in use stays enabled on air, so the user still sees which one it is.
constexpr bool preset_locks_on_air(bool emphasized) { return !emphasized; }

// Whether a broadcast starting now disables `c`.
constexpr bool locks_now(const Control& c, bool desktop, std::string_view quality_mode,
                         bool emphasized) {
  if (!c.locks_on_air) return false;
  if (c.name == w.cameradevice) return camera_locks_on_air(desktop);
  if (c.name == w.qvalue_mc) return quality_locks_on_air(quality_mode);
  if (c.style == Style::button) return preset_locks_on_air(emphasized);
  return true;
}

// Whether a stop or the teardown enables `c` again.
constexpr bool unlocks_now(const Control& c, bool desktop) {
  if (!c.teardown_unlocks) return false;
  if (c.name == w.video_codec) return codec_unlocks(desktop);
  return true;
}

}  // namespace vexa::settings_window
