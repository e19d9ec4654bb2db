#pragma once
// The instructor's position button and the map view: the field user's last reported position
// as a static map picture in a 512 x 512 web view at the bottom-left corner of the screen.

#include <string>
#include <string_view>
#include <utility>

#include "core/assist_state.hpp"
#include "views/full_screen.hpp"

namespace vexa {

struct Context;

// "https://" address "/maps/api/staticmap?key=...&center=...&zoom=16&size=512x512&sensor=false
// &markers=..."; an address with its own "http://" or "https://" keeps it. `position` is
// "latitude,longitude" of plain decimals and goes in unescaped.
std::string static_map_url(std::string_view service_address, std::string_view key,
                           std::string_view position);

class PositionMap {
 public:
  PositionMap(Context& ctx, AssistState& own, FullScreen& full_screen)
      : ctx_(ctx), own_(own), full_screen_(full_screen) {}

  // Installation settings: the static-map service and its key.
  void take_map_service(std::string address, std::string key) {
    own_.map_service_address = std::move(address);
    own_.map_image_key = std::move(key);
  }

  void remote_gps_msg_func();
  void gpsView_visible_false() { full_screen_.gpsView_visible_false(); }
  // Loads the map of `gps_value_string` into the map view.
  void load_map();

 private:
  Context& ctx_;
  AssistState& own_;
  FullScreen& full_screen_;
};

}  // namespace vexa
