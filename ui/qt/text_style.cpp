/*
 * Turns a text format of the model into the font, colour and alignment that the widgets draw with.
 * format_in_force picks the format, and text_style then converts it at a given scale.
 */
#include "ui/qt/text_style.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::stage {

const ui::TextFormat& format_in_force(const ui::Element& e) {
  if (!e.enabled() && e.disabled_format()) return *e.disabled_format();
  return e.format();
}

Qt::Alignment horizontal(ui::Align align) {
  switch (align) {
    case ui::Align::centre:
      return Qt::AlignHCenter;
    case ui::Align::right:
      return Qt::AlignRight;
    case ui::Align::left:
      break;
  }
  return Qt::AlignLeft;
}

QColor rgb(std::uint32_t value, int alpha) {
  return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF), alpha);
}

TextStyle text_style(const ui::TextFormat& format, double scale, const QFont& base) {
  TextStyle style;
  style.font = base;
  // A size that is zero, negative, infinite or NaN falls back to 20 design units. Size 12 at scale
  // 1.5 gives 18 pixels.
  const double size = std::isfinite(format.size) && format.size > 0 ? format.size : 20;
  style.font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
  if (format.colour_rgb) style.colour = rgb(*format.colour_rgb);
  style.alignment = horizontal(format.align) | Qt::AlignVCenter;
  return style;
}

}  // namespace vexa::stage
