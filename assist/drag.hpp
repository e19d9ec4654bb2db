#pragma once
// Dragging an element with the pointer. The screen model has no dragging of its own, so a
// drag keeps the point of the element that was pressed under the pointer: each pointer move
// over the element moves it by the pointer's displacement. Event positions are in the
// element's own units, taken where the element was when the event came.

#include "ui/screen.hpp"

namespace vexa {

class Drag {
 public:
  void start(ui::Element& element, const ui::UiEvent& press);
  // Starts again from where the element is now, with the pointer where it last was (after the
  // element was moved by other means).
  void restart(ui::Element& element);
  void stop() { element_ = nullptr; }
  bool dragging(const ui::Element& element) const { return element_ == &element; }
  // Moves the dragged element after the pointer; nothing when `element` is not being dragged.
  void follow(ui::Element& element, const ui::UiEvent& move);

 private:
  ui::Element* element_ = nullptr;
  double grab_x_ = 0, grab_y_ = 0;        // pressed point, in the element's units
  double pointer_x_ = 0, pointer_y_ = 0;  // last pointer position, in the parent's units
};

}  // namespace vexa
