#pragma once
// How each drawn element looks in each of its visual states: fill, frame, label and symbol.
// A user must see at a glance which state a button is in, so every named state has its own.

#include <QColor>
#include <QString>

#include "ui/screen.hpp"

namespace vexa::stage {

enum class Icon {
  none = 1,
  arrow_up,
  arrow_down,
  arrow_left,
  arrow_right,
  arrow_up_left,
  arrow_up_right,
  arrow_down_left,
  arrow_down_right,
  centre,  // the centre arrow: a ring
  check_off,
  check_on,
  lamp,  // on-air lamp
  full_screen,
  screen_back,
  lock,
  unlock,
  pointer,    // the pointer icon: a ring with a cross
  busy,       // a spinner (the speed test runs)
  half_tone,  // transparency toggle
  map_pin,
};

enum class Role {
  none = 1,    // draws nothing of its own (containers, masks)
  panel,       // a window or its background
  frame,       // the backing frame of a video
  bar,         // a translucent overlay bar
  button,      // a push button
  toggle,      // a button that shows a check box
  indicator,   // a clip that shows a state by colour and symbol
  meter,       // a level meter: drawn inside its "mask" child
  pad,         // the pointer pad and the received-pointer layer
  text_strip,  // a text with a dark strip behind it (the status line)
};

struct Look {
  Role role = Role::none;
  QColor fill;      // invalid: none
  QColor fill_end;  // invalid: flat fill, else a vertical gradient
  QColor border;    // invalid: none
  QColor text;      // label colour where the element's format names none
  QString label;    // replaces the element's text when not empty
  Icon icon = Icon::none;
  QColor icon_colour;
  double radius = 8;  // corner radius, design units
  double border_width = 2;
  double label_size = 0;   // design units; 0: the element's format decides
  bool icon_only = false;  // the symbol says it all: the element's text is not drawn
};

// The look of an element in its current state (and enabled/disabled).
Look look_of(const ui::Element& e);

}  // namespace vexa::stage
