#pragma once
// The symbols of the looks, drawn as shapes so they need no glyph of the font.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "ui/qt/looks.hpp"

namespace vexa::stage {

// Draws icon centred in box; phase (0..1) turns the spinner.
void draw_icon(QPainter& p, Icon icon, const QRectF& box, const QColor& colour, double phase = 0);

}  // namespace vexa::stage
