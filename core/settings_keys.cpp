#include "core/settings_keys.hpp"

#include <string>

#include "core/settings_window_table.hpp"

namespace vexa {

std::optional<platform::StoredValue> capture_default(std::string_view key,
                                                     const DefaultsContext& ctx) {
  namespace k = settings_key;
  using V = platform::StoredValue;
  for (const auto& c : settings_window::controls) {
    if (c.key != key) continue;
    const auto& d = c.fallback;
    switch (d.rule) {
      case settings_window::Default::Rule::none:
        return std::nullopt;
      case settings_window::Default::Rule::number:
        return V(ctx.phone ? d.phone : d.desktop);
      case settings_window::Default::Rule::text:
        return V(std::string(d.text));
      case settings_window::Default::Rule::camera:
        return settings_window::camera_default_is_first(ctx.phone, ctx.has_camera)
                   ? V(0.0)
                   : V(std::string());
      case settings_window::Default::Rule::video_codec:
        return V(settings_window::codec_default_is_converted(ctx.phone, ctx.transcoder_available)
                     ? 2.0
                     : 0.0);
    }
  }
  if (key == k::remote_pointer_mat_r_offset_x || key == k::remote_pointer_mat_r_offset_y)
    return V(0.0);
  return std::nullopt;
}

}  // namespace vexa
