#pragma once
// A plain map picture for the position view: a street grid that moves with the centre and a
// pin for each marker, drawn locally (no map data, no network).

#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>

namespace devserver {

struct LatLon {
  double lat = 0;
  double lon = 0;
};

struct StaticMapRequest {
  LatLon center;
  int zoom = 16;
  int width = 512;
  int height = 512;
  std::vector<LatLon> markers;  ///< none = one pin at the centre
};

/// "lat,lon" with lat in [-90, 90] and lon in [-180, 180].
std::optional<LatLon> parse_lat_lon(std::string_view text);

/// Reads center, zoom, size ("WxH", at most 1024 each) and markers ("lat,lon" items split by
/// "|"; style items such as "color:red" are skipped) from already decoded values.
std::optional<StaticMapRequest> make_static_map_request(std::string_view center,
                                                        std::string_view zoom,
                                                        std::string_view size,
                                                        std::string_view markers);

/// The PNG bytes of the picture.
QByteArray render_static_map(const StaticMapRequest& request);

}  // namespace devserver
