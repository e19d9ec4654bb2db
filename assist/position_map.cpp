/*
 * Builds the address of a static map picture around the reported position and loads it when a
 * press of the position button opens the map view.
 */
#include "assist/position_map.hpp"

#include "core/context.hpp"
#include "core/encoding.hpp"
#include "platform/desktop.hpp"
#include "ui/element_names.hpp"

namespace vexa {

// The position is used twice, as centre and as marker, so the marker sits in the middle of the
// picture.
std::string static_map_url(std::string_view service_address, std::string_view key,
                           std::string_view position) {
  const std::string at(position);
  const bool has_scheme =
      service_address.starts_with("http://") || service_address.starts_with("https://");
  return (has_scheme ? "" : "https://") + std::string(service_address) +
         "/maps/api/staticmap?key=" + encode_uri_component(key) + "&center=" + at +
         "&zoom=16&size=512x512&sensor=false&markers=" + at;
}

// Any press that does not meet both conditions closes the view, so a press while it is open hides
// it.
void PositionMap::remote_gps_msg_func() {
  if (!ctx_.state.gps_view_flag && ctx_.screen.in_state(el::remote_gps_msg.on)) {
    full_screen_.gpsView_visible_true();
    if (ctx_.state.gps_view_flag) load_map();  // outside instructor mode it does not open
  } else {
    full_screen_.gpsView_visible_false();
  }
}

// Without a view or a reported position nothing is loaded.
void PositionMap::load_map() {
  auto& st = ctx_.state;
  if (!st.gpsView || st.gps_value_string.empty()) return;
  st.gpsView->load(static_map_url(st.map_service_address, st.map_image_key, st.gps_value_string));
}

}  // namespace vexa
