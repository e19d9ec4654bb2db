/*
 * Checks the text values of a map request and draws the picture as a PNG.
 * make_static_map_request() returns nothing if any value is bad and keeps the defaults for an
 * empty zoom or size. render_static_map() then works in world pixels: world_pixel() projects the
 * centre and each marker, and subtracting the picture's top left corner gives image positions for
 * the grid and the pins.
 */
#include "devserver/web/static_map.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace devserver {
namespace {

constexpr int max_side = 1024;
constexpr std::size_t max_markers = 20;

// from_chars also reads "inf" and "nan", hence the test for a finite value. It skips no blanks, so
// "52.5, 13.4" fails at its second number.
std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

/// Web Mercator pixel position at `zoom` (256-pixel tiles).
QPointF world_pixel(LatLon p, int zoom) {
  // The world is a square of this side: 256 at zoom 0, 512 at zoom 1, where latitude 0, longitude
  // 0 lies at (256, 256). y grows to the south.
  const double scale = 256.0 * std::ldexp(1.0, zoom);
  // At the poles the formula runs to infinity; at this latitude y just reaches the edge of the
  // square.
  const double lat = std::clamp(p.lat, -85.05112878, 85.05112878) * std::numbers::pi / 180.0;
  const double x = (p.lon + 180.0) / 360.0 * scale;
  const double y =
      (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * scale;
  return {x, y};
}

void draw_grid(QPainter& painter, QPointF origin, int width, int height) {
  // Minor streets every 64 world pixels, main roads every 256, anchored to the world so
  // that the picture moves with the centre.
  for (int step : {64, 256}) {
    QPen pen(step == 64 ? QColor(255, 255, 255) : QColor(250, 222, 140));
    pen.setWidthF(step == 64 ? 3.0 : 7.0);
    painter.setPen(pen);
    // Distance from the left edge to the first line: for an origin of 100 and step 64 the next
    // multiple is 128, so it is drawn at 28. ceil also holds for a negative origin. The main roads
    // come second and cover the minor streets they coincide with.
    const double x0 = std::ceil(origin.x() / step) * step - origin.x();
    for (double x = x0; x < width; x += step) painter.drawLine(QPointF(x, 0), QPointF(x, height));
    const double y0 = std::ceil(origin.y() / step) * step - origin.y();
    for (double y = y0; y < height; y += step) painter.drawLine(QPointF(0, y), QPointF(width, y));
  }
}

void draw_pin(QPainter& painter, QPointF tip) {
  QPainterPath pin;
  pin.moveTo(tip);
  pin.cubicTo(tip + QPointF(-4, -10), tip + QPointF(-11, -16), tip + QPointF(-11, -25));
  // The curve has ended at the leftmost point of this circle (radius 11, centre 25 above the tip).
  // From 180 degrees the arc runs clockwise over the top to the rightmost point, where the next
  // curve starts.
  pin.arcTo(QRectF(tip.x() - 11, tip.y() - 36, 22, 22), 180, -180);
  pin.cubicTo(tip + QPointF(11, -16), tip + QPointF(4, -10), tip);
  painter.setPen(QPen(QColor(120, 10, 10), 1.5));
  painter.setBrush(QColor(220, 40, 40));
  painter.drawPath(pin);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(tip + QPointF(0, -25), 4, 4);
}

}  // namespace

std::optional<LatLon> parse_lat_lon(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto lat = parse_double(text.substr(0, comma));
  auto lon = parse_double(text.substr(comma + 1));
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
  return LatLon{*lat, *lon};
}

std::optional<StaticMapRequest> make_static_map_request(std::string_view center,
                                                        std::string_view zoom,
                                                        std::string_view size,
                                                        std::string_view markers) {
  StaticMapRequest r;
  auto c = parse_lat_lon(center);
  if (!c) return std::nullopt;
  r.center = *c;
  if (!zoom.empty()) {
    auto z = parse_int(zoom);
    if (!z || *z < 0 || *z > 21) return std::nullopt;
    r.zoom = *z;
  }
  if (!size.empty()) {
    const auto x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_int(size.substr(0, x));
    auto h = parse_int(size.substr(x + 1));
    // These bounds also limit the memory that the image takes later.
    if (!w || !h || *w < 1 || *h < 1 || *w > max_side || *h > max_side) return std::nullopt;
    r.width = *w;
    r.height = *h;
  }
  while (!markers.empty()) {
    const auto bar = markers.find('|');
    const std::string_view item = markers.substr(0, bar);
    // An item with a colon is skipped and does not count towards max_markers. An empty item
    // between two bars fails as a position, while a single bar at the end is accepted, because the
    // loop finds nothing left.
    if (item.find(':') == std::string_view::npos) {
      auto m = parse_lat_lon(item);
      if (!m || r.markers.size() >= max_markers) return std::nullopt;
      r.markers.push_back(*m);
    }
    if (bar == std::string_view::npos) break;
    markers.remove_prefix(bar + 1);
  }
  return r;
}

QByteArray render_static_map(const StaticMapRequest& request) {
  QImage image(request.width, request.height, QImage::Format_RGB32);
  image.fill(QColor(238, 234, 222));
  const QPointF centre = world_pixel(request.center, request.zoom);
  // World position of the image's top left corner, chosen so that the centre falls on the middle
  // of the picture.
  const QPointF origin = centre - QPointF(request.width / 2.0, request.height / 2.0);
  {
    // The block ends the painter before the image is saved, so that all drawing is complete.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw_grid(painter, origin, request.width, request.height);
    std::vector<LatLon> pins = request.markers;
    if (pins.empty()) pins.push_back(request.center);
    for (const LatLon& p : pins) draw_pin(painter, world_pixel(p, request.zoom) - origin);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace devserver
