/*
 * Brings the settings window in line with the stored settings and writes the share window's
 * choices back to the store. The restore walks the table of controls in its order and picks one
 * Restorer method per control by its restore kind; the preset marks follow after the loop. A
 * method mostly selects the stored value, or else selects a default and stores it, so that the
 * next restore finds the key present. Some controls also run the window's change handler, which
 * must come after the selection it acts on.
 */
#include "link/window_restore.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "capture/list_select.hpp"
#include "capture/presets.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/settings_window_table.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

namespace key = settings_key;

// Lives for one restore. It holds references to the caller's objects, and takes the settings
// window's element and the facts that defaults depend on once, at construction.
class Restorer {
 public:
  Restorer(Context& ctx, SettingsStore& settings, SettingsWindow& window, Presets& presets)
      : ctx_(ctx),
        settings_(settings),
        window_(window),
        presets_(presets),
        win3_(ctx.screen[el::window3]),
        context_(defaults_context(ctx)) {}

  bool phone() const { return context_.phone; }
  bool present(std::string_view k) const { return settings_.get(k).has_value(); }

  // Absent: the default selected and stored; present: the stored position selected.
  void list(std::string_view k, ui::Name list_name) {
    if (present(k)) {
      lists::select_stored(settings_, win3_[list_name], k);
    } else {
      // The default is dereferenced and read as a double without a test, so a table entry restored
      // this way needs a numeric default for its key.
      const double position = std::get<double>(*capture_default(k, context_));
      lists::select_if_in_list(win3_[list_name], position);
      settings_.set(k, position);
    }
  }

  // The same for a slider, whose value is stored as it is.
  void slider(std::string_view k, ui::Name slider_name) {
    if (const auto stored = settings_.get_number(k)) {
      // Three cases: a stored number moves the slider, an absent key gets the default, and a key
      // that is present but gives no number leaves both slider and store untouched.
      win3_[slider_name].set_value(*stored);
    } else if (!present(k)) {
      const double value = std::get<double>(*capture_default(k, context_));
      win3_[slider_name].set_value(value);
      settings_.set(k, value);
    }
  }

  void camera() {
    auto& cameras = win3_[el::window3.cameradevice];
    const auto stored = settings_.get(key::cameradevice);
    if (!stored) {
      // On a phone with a camera the first is taken; elsewhere no choice ("") is stored.
      const bool take_first = phone() && !cameras.items().empty();
      if (take_first) {
        lists::select_if_in_list(cameras, 0);
        settings_.set(key::cameradevice, 0.0);
      } else {
        settings_.set(key::cameradevice, "");
      }
    } else if (const auto* position = std::get_if<double>(&*stored)) {
      // Only a number selects a camera. A stored text selects nothing and is not replaced, so the
      // "no choice" written above stays in force on later restores, even on a phone that has
      // gained a camera since.
      lists::select_if_in_list(cameras, *position);
    }
  }

  // Runs after list() has restored the same key. On a phone it overrides that result with position
  // 0, in the store too, so a codec chosen earlier is overwritten.
  void codec_lock() {
    auto& codec = win3_[el::window3.video_codec];
    if (phone()) {
      lists::select_if_in_list(codec, 0);
      settings_.set(key::video_codec, 0.0);
      codec.set_enabled(false);
      codec.set_format(ctx_.state.tf2_disenabled);
    } else {
      codec.set_enabled(true);
    }
  }

  void quality_mode() {
    // The window's quality handler runs only for a stored mode; the default path just selects
    // position 0 and stores it.
    if (present(key::quority_mc)) {
      lists::select_stored(settings_, win3_[el::window3.quority_mc], key::quority_mc);
      window_.quority_change();
    } else {
      lists::select_if_in_list(win3_[el::window3.quority_mc], 0);
      settings_.set(key::quority_mc, 0.0);
    }
  }

  void audio_codec() {
    list(key::audiocodec_mc, el::window3.audiocodec_mc);
    window_.audiocodec_change();
  }

  void input_level() {
    // The two keys are treated as a pair: defaults are written only when both are absent. If just
    // the slider's value is stored, say 40, the slider takes 40 and no default is written for the
    // list's index.
    if (!present(key::input_level_list_index) && !present(key::input_level_list_data)) {
      list(key::input_level_list_index, el::window3.input_level_list);
      slider(key::input_level_list_data, el::window3.aSlider);
      return;
    }
    lists::select_stored(settings_, win3_[el::window3.input_level_list],
                         key::input_level_list_index);
    if (const auto v = settings_.get_number(key::input_level_list_data))
      win3_[el::window3.aSlider].set_value(*v);
  }

  void page() {
    const auto stored = settings_.get_text(key::kihon_mode);
    // Only the exact text "false" opens the detailed page; an absent key or any other text gives
    // the basic one. The two buttons are then emphasized as opposites.
    const bool detailed = stored && *stored == "false";
    if (!present(key::kihon_mode)) settings_.set(key::kihon_mode, "true");
    if (detailed) {
      window_.syousai_mode_change();
    } else {
      window_.kihon_mode_change();
    }
    win3_[el::window3.kihon_mode].set_emphasized(!detailed);
    win3_[el::window3.syousai_mode].set_emphasized(detailed);
  }

  // A stored mark "NO1" .. "NO<count>" emphasizes that preset; absent counts as "NO1"; any other
  // value emphasizes none and clears the mark (and, for the video presets, the stored value).
  void preset(std::string_view k, PresetFamily family, int count, bool store_cleared) {
    const auto stored = settings_.get(k);
    int number = 0;
    if (!stored) {
      number = 1;
    } else if (const auto* text = std::get_if<std::string>(&*stored)) {
      // The whole text must match: with count 6, "NO3" gives 3, while "NO7" or a stored number
      // leaves 0, meaning no preset. An absent mark counts as 1 but is not written to the store.
      for (int i = 1; i <= count; ++i) {
        if (*text == "NO" + std::to_string(i)) number = i;
      }
    }
    presets_.restore_mark(family, count, number);
    if (number == 0 && store_cleared) settings_.set(k, "");
  }

 private:
  // Static because it runs in the constructor's initializer list. The braces fill the fields by
  // position: phone, whether the camera list has entries, and the transcoding flag.
  static DefaultsContext defaults_context(const Context& ctx) {
    const auto& os = ctx.state.Capabilities_os;
    return {os == "iOS" || os == "Android", !ctx.screen[el::window3.cameradevice].items().empty(),
            ctx.state.FFMPEG_transcodeenabled};
  }

  Context& ctx_;
  SettingsStore& settings_;
  SettingsWindow& window_;
  Presets& presets_;
  ui::Element& win3_;
  DefaultsContext context_;
};

}  // namespace

void restore_settings_window(Context& ctx, SettingsStore& settings, SettingsWindow& window,
                             Presets& presets) {
  Restorer r(ctx, settings, window, presets);
  using settings_window::Restore;
  for (const auto& c : settings_window::controls) {
    switch (c.restore) {
      case Restore::none:
        break;
      case Restore::list:
        r.list(c.key, c.name);
        break;
      case Restore::slider:
        r.slider(c.key, c.name);
        break;
      case Restore::camera:
        r.camera();
        break;
      case Restore::video_codec:
        r.list(c.key, c.name);
        r.codec_lock();
        break;
      case Restore::quality_mode:
        r.quality_mode();
        break;
      case Restore::audio_codec:
        r.audio_codec();
        break;
      case Restore::input_level:
        r.input_level();
        break;
      case Restore::page:
        r.page();
        break;
    }
  }
  // The last argument differs: an unknown video mark is blanked in the store, an unknown audio
  // mark is left there.
  r.preset(key::preset_number, PresetFamily::video, 6, true);
  r.preset(key::preset_number_Audio, PresetFamily::audio, 2, false);
}

void store_share_choices(Context& ctx, SettingsStore& settings) {
  auto& box = ctx.screen[el::mail_and_copy_window];
  const auto position = [&box](ui::Name list) {
    // A negative index is stored as "0", so the text is a valid list position or zero.
    return std::to_string(std::max(0, box[list].selected_index()));
  };
  settings.set(key::remote_type_data, position(el::mail_and_copy_window.remote_type));
  settings.set(key::grass_type_data, position(el::mail_and_copy_window.grass_type));
  settings.set(key::broadcastautomode, position(el::mail_and_copy_window.broadcastautomode_mc));
}

}  // namespace vexa
