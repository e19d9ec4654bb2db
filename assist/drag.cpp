/*
 * Moves an element so that the pressed point stays under the pointer.
 */
#include "assist/drag.hpp"

namespace vexa {

void Drag::start(ui::Element& element, const ui::UiEvent& press) {
  element_ = &element;
  grab_x_ = press.local_x;
  grab_y_ = press.local_y;
  pointer_x_ = element.x() + press.local_x;
  pointer_y_ = element.y() + press.local_y;
}

void Drag::restart(ui::Element& element) {
  element_ = &element;
  grab_x_ = pointer_x_ - element.x();
  grab_y_ = pointer_y_ - element.y();
}

void Drag::follow(ui::Element& element, const ui::UiEvent& move) {
  if (!dragging(element)) return;
  // Needs the element's position from before it moves: at x 100, grabbed at 10, a move at local 15
  // gives pointer 115 and x 105.
  pointer_x_ = element.x() + move.local_x;
  pointer_y_ = element.y() + move.local_y;
  element.set_x(pointer_x_ - grab_x_);
  element.set_y(pointer_y_ - grab_y_);
}

}  // namespace vexa
