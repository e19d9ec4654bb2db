#pragma once
// One widget per element of the screen model. The base places, shows and fades the widget;
// each kind draws itself or wraps the real Qt control a user types into or picks from.

#include <QWidget>

#include "ui/screen.hpp"

class QGraphicsOpacityEffect;

namespace vexa::stage {

class Stage;

class ElementWidget : public QWidget {
 public:
  ElementWidget(Stage& stage, ui::Element& element);
  ui::Element& element() const { return element_; }

  // Reads the element's content again (text, state, items, format ...).
  virtual void refresh() { update(); }
  // True where a real Qt control takes the mouse itself (text input, list, slider, grid).
  virtual bool has_control() const { return false; }

  // Pixel geometry on the canvas, shown or not, opacity 0..1.
  void place(const QRect& geometry, bool shown, double opacity);

 protected:
  double scale() const;
  // The element and all its parents are enabled.
  bool enabled_chain() const;

  Stage& stage_;
  ui::Element& element_;

 private:
  QGraphicsOpacityEffect* effect_ = nullptr;
};

// Creates the widget for the element's kind, as a child of the stage's canvas.
ElementWidget* make_element_widget(Stage& stage, ui::Element& element);

}  // namespace vexa::stage
