#pragma once
// The text formats of the screen model as Qt fonts, colours and alignments, at the stage's scale.

#include <QColor>
#include <QFont>
#include <Qt>

#include "ui/screen.hpp"

namespace vexa::stage {

struct TextStyle {
  QFont font;
  QColor colour;  // invalid: the format names none, the look decides
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The format in force: the disabled one while the element is disabled and has one.
const ui::TextFormat& format_in_force(const ui::Element& e);

// Sizes are design units; scale turns them into pixels (at least one).
TextStyle text_style(const ui::TextFormat& format, double scale, const QFont& base);

Qt::Alignment horizontal(ui::Align align);

QColor rgb(std::uint32_t rgb, int alpha = 255);

}  // namespace vexa::stage
