#pragma once
// The stage: draws the screen model with Qt Widgets and turns the user's input into element
// events. One widget per element, all children of one canvas that keeps the design canvas's
// aspect inside the stage and scales with it. Children are not clipped by their parents (a
// caption may hang outside its bar); the canvas keeps them in the model's painting order.
// A change of the model updates only the changed element's widget (and, for a move, a hide or a
// new transparency, the widgets of its children). A clip given another size than the layout's
// draws its children scaled with it (the arrow panel grows with the full screen); the two
// pointer layers draw theirs in the units of their frame `remote_pointer_mat_backline`, scaled to
// the layer's own size, so one x and y name the same spot of the picture on both sides.

#include <QPointF>
#include <QRect>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/video_surface.hpp"
#include "ui/screen.hpp"

namespace vexa::stage {

class ElementWidget;
class VideoWidget;

class Stage : public QWidget {
 public:
  explicit Stage(ui::Screen& screen, QWidget* parent = nullptr);
  ~Stage() override;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  ui::Screen& screen() const { return screen_; }
  QWidget* canvas() const { return canvas_; }
  double scale() const { return scale_; }

  // Design units (absolute, on the canvas) to canvas pixels and back.
  QRect to_canvas(const ui::Rect& absolute) const;
  QPointF to_design(const QPointF& canvas_pos) const;

  // Where an element lies on the design canvas, and how many design units one unit of its own
  // (its parent's units) is.
  struct Placement {
    ui::Rect rect;
    double scale_x = 1, scale_y = 1;
  };
  Placement placement(const ui::Element& e) const;
  ui::Rect absolute_rect(const ui::Element& e) const { return placement(e).rect; }
  // A point of the canvas in an element's own units, as its events carry it.
  QPointF local_point(const ui::Element& e, const QPointF& design) const;

  ElementWidget* widget_for(const ui::Element& e) const;
  ElementWidget* widget_for(std::string_view path) const;
  // The video surfaces of the screen, by element name ("videoCamera").
  platform::VideoSurfaces& surfaces();

  // The top-most element under a design point that takes the pointer (null: none).
  ui::Element* element_at(const QPointF& design) const;
  const ui::Element* hovered() const { return hover_.empty() ? nullptr : hover_.front(); }
  const ui::Element* pressed() const { return pressed_; }

  // Widgets laid over the elements (embedded web views): always above them.
  void add_overlay(QWidget* w);
  void remove_overlay(QWidget* w);

  // Heard after every paint of the canvas (start-up figures, screenshots).
  std::function<void()> on_canvas_painted;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Surfaces;

  void build(ui::Element& e);
  std::pair<double, double> content_scale(const ui::Element& e) const;
  void watch(QWidget* w);
  void element_changed(const ui::Element& e);
  void place_all();
  void place_tree(const ui::Element& e, bool parent_shown, double parent_alpha);
  void restack();
  void raise_tree(const ui::Element& e);
  void layout_canvas();

  // Pointer input, positions in design units.
  bool pointer_event(QWidget* source, QEvent* event, bool consume);
  void pointer_moved(const QPointF& design);
  void pointer_pressed(const QPointF& design, bool double_click);
  void pointer_released(const QPointF& design);
  void pointer_left();
  void update_hover(const QPointF& design);
  void deliver_at(ui::Element* target, ui::EventType type, const QPointF& design);
  void repaint_element(const ui::Element* e);

  ui::Screen& screen_;
  int listener_id_ = 0;
  QWidget* canvas_;
  double scale_ = 1;
  std::map<const ui::Element*, ElementWidget*> widgets_;
  std::map<const ui::Element*, std::pair<double, double>>
      laid_out_size_;  // clips' sizes in the layout
  std::map<std::string, VideoWidget*, std::less<>> videos_;
  std::unique_ptr<Surfaces> surfaces_;
  std::vector<const ui::Element*> order_;  // the stacking order the widgets were raised in
  std::vector<QWidget*> overlays_;

  std::vector<ui::Element*> hover_;  // deepest first, then its parents
  ui::Element* pressed_ = nullptr;   // the element a press is on, until its release
  ui::Element* captured_ = nullptr;  // where that press went: it hears every move until the release
};

}  // namespace vexa::stage
