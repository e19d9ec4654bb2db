/*
 * Draws the icons as vector shapes, so they stay sharp at any scale. draw_icon fits a centred
 * square into the given box and measures every shape as a fraction of its side; arrows, padlocks
 * and corner brackets have helpers, the rest is drawn in place. The painter's state is saved
 * before drawing and restored after it, so the caller's pen and brush survive.
 */
#include "ui/qt/icons.hpp"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace vexa::stage {

namespace {

// An arrow pointing right, in a unit box centred at the origin.
QPolygonF unit_arrow() {
  return QPolygonF({{-0.45, -0.16},
                    {0.05, -0.16},
                    {0.05, -0.4},
                    {0.47, 0},
                    {0.05, 0.4},
                    {0.05, 0.16},
                    {-0.45, 0.16}});
}

// The y axis points down, so positive angles turn clockwise: 90 makes the right-pointing arrow
// point down.
double degrees_of(Icon icon) {
  switch (icon) {
    case Icon::arrow_right:
      return 0;
    case Icon::arrow_down_right:
      return 45;
    case Icon::arrow_down:
      return 90;
    case Icon::arrow_down_left:
      return 135;
    case Icon::arrow_left:
      return 180;
    case Icon::arrow_up_left:
      return 225;
    case Icon::arrow_up:
      return 270;
    case Icon::arrow_up_right:
      return 315;
    default:
      return 0;
  }
}

void arrow(QPainter& p, Icon icon, const QPointF& c, double size, const QColor& colour) {
  // The step added last reaches the points first: they are scaled, then turned, then moved to c.
  // Another order would swing the arrow around the wrong point or scale its position.
  QTransform t;
  t.translate(c.x(), c.y());
  t.rotate(degrees_of(icon));
  t.scale(size, size);
  p.setPen(QPen(colour.darker(160), std::max(1.0, size * 0.03)));
  p.setBrush(colour);
  // The points are mapped here instead of transforming the painter, so the outline keeps the pen
  // width set above.
  p.drawPolygon(t.map(unit_arrow()));
}

void padlock(QPainter& p, const QPointF& c, double s, const QColor& colour, bool open) {
  const QRectF body(c.x() - s * 0.32, c.y() - s * 0.05, s * 0.64, s * 0.45);
  QPen pen(colour, std::max(1.5, s * 0.09));
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF shackle(c.x() - s * 0.2, c.y() - s * 0.42, s * 0.4, s * 0.6);
  if (open) {
    // drawArc counts in sixteenths of a degree, so 180 * 16 is the upper half. An open shackle
    // moves right and up and has no legs, which leaves it off the body.
    p.drawArc(shackle.translated(s * 0.22, -s * 0.06), 0, 180 * 16);
  } else {
    p.drawArc(shackle, 0, 180 * 16);
    // The legs join the ends of the arc, at 0.12 s above the centre, to the top of the body at
    // 0.05 s above it.
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()),
               QPointF(shackle.right(), body.top()));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The body comes last and covers the round ends of the legs.
  p.drawRoundedRect(body, s * 0.06, s * 0.06);
}

void corners(QPainter& p, const QRectF& r, const QColor& colour, bool inward) {
  QPen pen(colour, std::max(1.5, r.width() * 0.1));
  pen.setCapStyle(Qt::SquareCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double l = r.width() * 0.32;
  const QPointF pts[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
  // The signs point from each corner into the rectangle, in the order of pts.
  const double dx[4] = {1, -1, -1, 1}, dy[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    // Outward brackets have their bend on the corner and arms running along the edges. Inward ones
    // move the bend in by l and turn the arms back: at width 60 the first bend is at (19.2, 19.2),
    // with arms ending at (0, 19.2) and (19.2, 0).
    const QPointF corner = inward ? pts[i] + QPointF(dx[i] * l, dy[i] * l) : pts[i];
    const double sx = inward ? -dx[i] : dx[i], sy = inward ? -dy[i] : dy[i];
    p.drawLine(corner, corner + QPointF(sx * l, 0));
    p.drawLine(corner, corner + QPointF(0, sy * l));
  }
}

}  // namespace

void draw_icon(QPainter& p, Icon icon, const QRectF& box, const QColor& colour, double phase) {
  // Returns before save, so an empty box leaves the painter as it was.
  if (icon == Icon::none || box.width() <= 0 || box.height() <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(box.width(), box.height());
  const QPointF c = box.center();
  const QRectF square(c.x() - s / 2, c.y() - s / 2, s, s);
  switch (icon) {
    case Icon::arrow_up:
    case Icon::arrow_down:
    case Icon::arrow_left:
    case Icon::arrow_right:
    case Icon::arrow_up_left:
    case Icon::arrow_up_right:
    case Icon::arrow_down_left:
    case Icon::arrow_down_right:
      arrow(p, icon, c, s, colour);
      break;
    case Icon::centre: {
      p.setPen(QPen(colour, s * 0.12));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, s * 0.3, s * 0.3);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(c, s * 0.1, s * 0.1);
      break;
    }
    case Icon::check_off:
    case Icon::check_on: {
      const QRectF b = square.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15);
      p.setPen(QPen(colour, std::max(1.5, s * 0.08)));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(b, s * 0.08, s * 0.08);
      if (icon == Icon::check_on) {
        QPen tick(colour, std::max(2.0, s * 0.12));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.drawPolyline(QPolygonF({{b.left() + b.width() * 0.2, b.top() + b.height() * 0.52},
                                  {b.left() + b.width() * 0.42, b.top() + b.height() * 0.75},
                                  {b.left() + b.width() * 0.82, b.top() + b.height() * 0.25}}));
      }
      break;
    }
    case Icon::lamp: {
      // The ring is near white whatever the colour, so the lamp stands out on a dark ground too.
      p.setPen(QPen(QColor(255, 255, 255, 200), s * 0.08));
      p.setBrush(colour);
      p.drawEllipse(c, s * 0.28, s * 0.28);
      break;
    }
    case Icon::full_screen:
      corners(p, square.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2), colour, false);
      break;
    case Icon::screen_back:
      corners(p, square.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2), colour, true);
      break;
    case Icon::lock:
      padlock(p, c, s * 0.8, colour, false);
      break;
    case Icon::unlock:
      padlock(p, c, s * 0.8, colour, true);
      break;
    case Icon::pointer: {
      p.setPen(QPen(colour, std::max(2.0, s * 0.08)));
      // The disc is see-through, with an alpha of 50 out of 255, so what lies under it stays
      // visible.
      p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 50));
      p.drawEllipse(c, s * 0.4, s * 0.4);
      p.drawLine(QPointF(c.x() - s * 0.48, c.y()), QPointF(c.x() + s * 0.48, c.y()));
      p.drawLine(QPointF(c.x(), c.y() - s * 0.48), QPointF(c.x(), c.y() + s * 0.48));
      break;
    }
    case Icon::busy: {
      for (int i = 0; i < 12; ++i) {
        // The dots are 30 degrees apart. A phase of 1/12 puts each dot where the next one was, so
        // the pattern turns clockwise.
        const double a = (i / 12.0 + phase) * 2 * M_PI;
        QColor dot = colour;
        // Opacity rises from 0.15 at the first dot to 1 at the last, which makes the bright head
        // with a fading tail.
        dot.setAlphaF(0.15 + 0.85 * (i / 11.0));
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(c.x() + std::cos(a) * s * 0.36, c.y() + std::sin(a) * s * 0.36),
                      s * 0.07, s * 0.07);
      }
      break;
    }
    case Icon::half_tone: {
      const QRectF r(c.x() - s * 0.3, c.y() - s * 0.3, s * 0.6, s * 0.6);
      p.setPen(QPen(colour, std::max(1.5, s * 0.07)));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r);
      QPainterPath half;
      half.moveTo(c);
      // arcTo takes whole degrees, counter-clockwise from the right: from 90 over 180 it covers
      // the left half.
      half.arcTo(r, 90, 180);
      half.closeSubpath();
      p.fillPath(half, colour);
      break;
    }
    case Icon::map_pin: {
      QPainterPath pin;
      const double r = s * 0.22;
      const QPointF head(c.x(), c.y() - s * 0.1);
      pin.moveTo(c.x(), c.y() + s * 0.38);
      // The arc runs from -30 over the top to 210 and leaves the lower 120 degrees open, where
      // straight lines meet at the tip set by moveTo.
      pin.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), -30, 240);
      pin.closeSubpath();
      p.fillPath(pin, colour);
      p.setPen(Qt::NoPen);
      p.setBrush(colour.darker(250));
      p.drawEllipse(head, r * 0.4, r * 0.4);
      break;
    }
    case Icon::none:
      break;
  }
  p.restore();
}

}  // namespace vexa::stage
