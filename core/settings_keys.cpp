/*
 * Picks a key's first stored value by a chain of comparisons; nothing is read or written here. The
 * type of the value matters as much as the value: SettingsStore's typed getters return nothing
 * when the other type is stored.
 */
#include "core/settings_keys.hpp"

namespace vexa {

std::optional<platform::StoredValue> capture_default(std::string_view key,
                                                     const DefaultsContext& c) {
  namespace k = settings_key;
  using V = platform::StoredValue;
  // Without a phone camera the default is an empty text, so get_number() finds nothing under this
  // key.
  if (key == k::cameradevice) return c.phone && c.has_camera ? V(0.0) : V(std::string());
  if (key == k::sounddevice) return V(0.0);
  if (key == k::size_mc) return V(2.0);
  if (key == k::fps_mc) return V(c.phone ? 3.0 : 0.0);
  if (key == k::setmode_mc) return V(0.0);
  if (key == k::size_hosei_mc) return V(0.0);
  // A phone gets 0 even when the transcoder is available.
  if (key == k::video_codec) return V(!c.phone && c.transcoder_available ? 2.0 : 0.0);
  if (key == k::keyf_level_list) return V(4.0);
  if (key == k::keyf_level_list_value) return V(24.0);
  if (key == k::quority_mc) return V(0.0);
  if (key == k::bps_mc) return V(2.0);
  if (key == k::qvalue_mc) return V(c.phone ? 2.0 : 1.0);
  if (key == k::audiocodec_mc) return V(0.0);
  if (key == k::audioreate_mc) return V(1.0);
  if (key == k::input_level_list_index) return V(4.0);
  if (key == k::input_level_list_data) return V(60.0);
  if (key == k::kihon_mode) return V(std::string("true"));
  if (key == k::remote_pointer_mat_r_offset_x || key == k::remote_pointer_mat_r_offset_y)
    return V(0.0);
  return std::nullopt;
}

}  // namespace vexa
