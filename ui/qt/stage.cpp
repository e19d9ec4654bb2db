#include "ui/qt/stage.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/input.hpp"
#include "ui/qt/element_widget.hpp"
#include "ui/qt/video_widget.hpp"

namespace vexa::stage {

namespace {

constexpr ui::EventType pointer_types[] = {
    ui::EventType::click, ui::EventType::double_click, ui::EventType::over, ui::EventType::out,
    ui::EventType::move,  ui::EventType::down,         ui::EventType::up};

bool has_pointer_handler(const ui::Screen& screen, const ui::Element& e) {
  const std::string path = e.path();
  for (auto type : pointer_types) {
    if (screen.has_handler(path, type)) return true;
  }
  return false;
}

// Whether an element stops the pointer (and gets its events): controls, windows, drawn clips
// with states, and anything with a pointer handler. Other clips, texts and videos let it through
// to what lies under them (a video's frame takes the pointer for its bars).
bool takes_pointer(const ui::Screen& screen, const ui::Element& e) {
  switch (e.kind()) {
    case ui::ElementKind::button:
    case ui::ElementKind::text_input:
    case ui::ElementKind::drop_down:
    case ui::ElementKind::slider:
    case ui::ElementKind::radio:
    case ui::ElementKind::data_grid:
    case ui::ElementKind::window:
    case ui::ElementKind::web_view:
      return true;
    case ui::ElementKind::clip:
      if (!e.states().empty()) return true;
      break;
    default:
      break;
  }
  return has_pointer_handler(screen, e);
}

bool contains(const ui::Rect& r, const QPointF& p) {
  return p.x() >= r.x && p.y() >= r.y && p.x() < r.x + r.width && p.y() < r.y + r.height;
}

// The element itself or the nearest parent with a handler for the event.
ui::Element* handler_of(const ui::Screen& screen, ui::Element* e, ui::EventType type) {
  for (; e; e = e->parent()) {
    if (screen.has_handler(e->path(), type)) return e;
  }
  return nullptr;
}

}  // namespace

// ---- surfaces ---------------------------------------------------------------------------------

class Stage::Surfaces : public platform::VideoSurfaces {
 public:
  explicit Surfaces(Stage& stage) : stage_(stage) {}
  platform::VideoSurface* surface(std::string_view name) override {
    auto it = stage_.videos_.find(name);
    return it == stage_.videos_.end() ? nullptr : it->second;
  }

 private:
  Stage& stage_;
};

// ---- construction -----------------------------------------------------------------------------

Stage::Stage(ui::Screen& screen, QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      canvas_(new QWidget(this)),
      surfaces_(std::make_unique<Surfaces>(*this)) {
  setMouseTracking(true);
  canvas_->setMouseTracking(true);
  canvas_->installEventFilter(this);
  setMinimumSize(320, 180);
  for (ui::Element* top : screen_.stacking_order()) build(*top);
  listener_id_ = screen_.add_change_listener([this](const ui::Element& e) { element_changed(e); });
  layout_canvas();
  restack();
}

Stage::~Stage() { screen_.remove_change_listener(listener_id_); }

void Stage::build(ui::Element& e) {
  ElementWidget* w = make_element_widget(*this, e);
  widgets_[&e] = w;
  if (e.kind() == ui::ElementKind::clip && !e.children().empty())
    laid_out_size_[&e] = {e.width(), e.height()};
  if (e.kind() == ui::ElementKind::video_surface) {
    // By name: the controller asks for "videoCamera"; a path would do for nested ones.
    videos_.emplace(e.name(), static_cast<VideoWidget*>(w));
    videos_.emplace(e.path(), static_cast<VideoWidget*>(w));
  }
  watch(w);
  for (const auto& child : e.children()) build(*child);
}

void Stage::watch(QWidget* w) {
  w->installEventFilter(this);
  w->setMouseTracking(true);
  for (QWidget* child : w->findChildren<QWidget*>()) {
    child->installEventFilter(this);
    child->setMouseTracking(true);
  }
}

platform::VideoSurfaces& Stage::surfaces() { return *surfaces_; }

ElementWidget* Stage::widget_for(const ui::Element& e) const {
  auto it = widgets_.find(&e);
  return it == widgets_.end() ? nullptr : it->second;
}

ElementWidget* Stage::widget_for(std::string_view path) const {
  ui::Element* e = screen_.find(path);
  return e ? widget_for(*e) : nullptr;
}

// ---- geometry ---------------------------------------------------------------------------------

std::pair<double, double> Stage::content_scale(const ui::Element& e) const {
  // The pointer layers: their frame's units.
  if (const ui::Element* frame =
          const_cast<ui::Element&>(e).find_child("remote_pointer_mat_backline")) {
    if (frame->width() > 0 && frame->height() > 0)
      return {e.width() / frame->width(), e.height() / frame->height()};
    return {1, 1};
  }
  // A clip resized since the layout: its drawing scales with it.
  auto it = laid_out_size_.find(&e);
  if (it == laid_out_size_.end() || !(it->second.first > 0) || !(it->second.second > 0))
    return {1, 1};
  return {e.width() / it->second.first, e.height() / it->second.second};
}

Stage::Placement Stage::placement(const ui::Element& e) const {
  if (!e.parent()) return {e.rect(), 1, 1};
  const Placement p = placement(*e.parent());
  const auto [cx, cy] = content_scale(*e.parent());
  const double kx = p.scale_x * cx, ky = p.scale_y * cy;
  return {{p.rect.x + e.x() * kx, p.rect.y + e.y() * ky, e.width() * kx, e.height() * ky}, kx, ky};
}

QPointF Stage::local_point(const ui::Element& e, const QPointF& design) const {
  const Placement p = placement(e);
  return {(design.x() - p.rect.x) / p.scale_x, (design.y() - p.rect.y) / p.scale_y};
}

QRect Stage::to_canvas(const ui::Rect& a) const {
  const double l = std::round(a.x * scale_), t = std::round(a.y * scale_);
  const double r = std::round((a.x + std::max(0.0, a.width)) * scale_);
  const double b = std::round((a.y + std::max(0.0, a.height)) * scale_);
  return QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
               static_cast<int>(b - t));
}

QPointF Stage::to_design(const QPointF& p) const { return {p.x() / scale_, p.y() / scale_}; }

void Stage::layout_canvas() {
  const double dw = screen_.design_width(), dh = screen_.design_height();
  scale_ = std::max(0.01, std::min(width() / dw, height() / dh));
  const int cw = static_cast<int>(std::lround(dw * scale_)),
            ch = static_cast<int>(std::lround(dh * scale_));
  canvas_->setGeometry((width() - cw) / 2, (height() - ch) / 2, cw, ch);
  place_all();
  for (auto& [e, w] : widgets_) w->refresh();
}

void Stage::resizeEvent(QResizeEvent*) { layout_canvas(); }

void Stage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);                              // letterbox
  p.fillRect(canvas_->geometry(), QColor(0x12, 0x17, 0x1C));  // the design canvas
  if (on_canvas_painted) on_canvas_painted();
}

void Stage::place_all() {
  for (ui::Element* top : screen_.stacking_order()) place_tree(*top, true, 1.0);
}

void Stage::place_tree(const ui::Element& e, bool parent_shown, double parent_alpha) {
  const bool shown = parent_shown && e.visible();
  const double alpha = parent_alpha * e.alpha();
  if (ElementWidget* w = widget_for(e)) {
    w->place(to_canvas(absolute_rect(e)), shown, alpha);
    // What lets the pointer through in the model lets Qt's events through too, so a field or
    // list under a see-through layer (the pointer pad) still gets its press and the keyboard.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !takes_pointer(screen_, e));
  }
  for (const auto& child : e.children()) place_tree(*child, shown, alpha);
}

void Stage::raise_tree(const ui::Element& e) {
  if (ElementWidget* w = widget_for(e)) w->raise();
  for (const auto& child : e.children()) raise_tree(*child);
}

void Stage::restack() {
  const auto& order = screen_.stacking_order();
  order_.assign(order.begin(), order.end());
  for (const ui::Element* top : order_) raise_tree(*top);
  for (QWidget* o : overlays_) o->raise();
}

void Stage::add_overlay(QWidget* w) {
  if (std::find(overlays_.begin(), overlays_.end(), w) == overlays_.end()) overlays_.push_back(w);
  w->raise();
}

void Stage::remove_overlay(QWidget* w) { std::erase(overlays_, w); }

// ---- model changes ----------------------------------------------------------------------------

void Stage::element_changed(const ui::Element& e) {
  ElementWidget* w = widget_for(e);
  if (!w) return;
  w->refresh();
  // A meter draws through its mask child.
  if (e.name() == "mask" && e.parent()) {
    if (ElementWidget* pw = widget_for(*e.parent())) pw->update();
  }
  bool shown = true;
  double alpha = 1;
  for (const ui::Element* p = e.parent(); p; p = p->parent()) {
    shown = shown && p->visible();
    alpha *= p->alpha();
  }
  // A layer's frame sets the units of its siblings: the whole layer moves.
  if (e.name() == "remote_pointer_mat_backline" && e.parent()) {
    const ui::Element& layer = *e.parent();
    bool layer_shown = true;
    double layer_alpha = 1;
    for (const ui::Element* p = layer.parent(); p; p = p->parent()) {
      layer_shown = layer_shown && p->visible();
      layer_alpha *= p->alpha();
    }
    place_tree(layer, layer_shown, layer_alpha);
  } else {
    place_tree(e, shown, alpha);
  }
  if (!e.parent()) {
    const auto& order = screen_.stacking_order();
    if (!std::equal(order.begin(), order.end(), order_.begin(), order_.end())) restack();
  }
}

void Stage::repaint_element(const ui::Element* e) {
  if (!e) return;
  if (ElementWidget* w = widget_for(*e)) w->update();
}

// ---- pointer ----------------------------------------------------------------------------------

ui::Element* Stage::element_at(const QPointF& design) const {
  // Top-most first: later top-level elements, and children above their parent.
  std::function<ui::Element*(ui::Element&)> hit = [&](ui::Element& e) -> ui::Element* {
    if (!e.visible()) return nullptr;
    for (auto it = e.children().rbegin(); it != e.children().rend(); ++it) {
      if (ui::Element* h = hit(**it)) return h;
    }
    if (contains(absolute_rect(e), design) && takes_pointer(screen_, e)) return &e;
    return nullptr;
  };
  const auto& order = screen_.stacking_order();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (ui::Element* h = hit(**it)) return h;
  }
  return nullptr;
}

bool Stage::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Leave:
      break;
    default:
      return false;  // paints, timers, keys: not ours
  }
  auto* source = qobject_cast<QWidget*>(watched);
  // The open list of a drop-down is a window of its own: its events are its own.
  if (!source || (source != canvas_ && !canvas_->isAncestorOf(source))) return false;
  // Inside a real control the control keeps its events; we only follow them.
  bool in_control = false;
  for (QWidget* w = source; w && w != canvas_; w = w->parentWidget()) {
    if (auto* ew = dynamic_cast<ElementWidget*>(w)) {
      in_control = ew->has_control() && w != source;
      break;
    }
  }
  return pointer_event(source, event, !in_control);
}

bool Stage::pointer_event(QWidget* source, QEvent* event, bool consume) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPointF on_canvas = source == canvas_
                                    ? m->position()
                                    : QPointF(source->mapTo(canvas_, m->position().toPoint()));
      const QPointF design = to_design(on_canvas);
      if (event->type() == QEvent::MouseMove) {
        pointer_moved(design);
      } else if (m->button() == Qt::LeftButton) {
        if (event->type() == QEvent::MouseButtonRelease) {
          pointer_released(design);
        } else {
          pointer_pressed(design, event->type() == QEvent::MouseButtonDblClick);
        }
      }
      return consume;
    }
    case QEvent::Leave:
      if (source == canvas_) pointer_left();
      return false;
    default:
      return false;
  }
}

void Stage::update_hover(const QPointF& design) {
  std::vector<ui::Element*> now;
  for (ui::Element* e = element_at(design); e; e = e->parent()) now.push_back(e);
  if (now == hover_) return;
  const std::vector<ui::Element*> before = hover_;
  hover_ = now;
  auto in = [](const std::vector<ui::Element*>& v, ui::Element* e) {
    return std::find(v.begin(), v.end(), e) != v.end();
  };
  // What the pointer went onto hears "over" even when a handler of what it left hides it on
  // the way: a bar shown while the pointer is over a video must stay when the pointer moves
  // onto the bar.
  std::vector<ui::Element*> entered;
  for (auto it = now.rbegin(); it != now.rend(); ++it) {  // outermost first
    if (!in(before, *it) && (*it)->reachable()) entered.push_back(*it);
  }
  for (ui::Element* e : before) {  // deepest first
    if (!in(now, e)) {
      repaint_element(e);
      deliver_at(e, ui::EventType::out, design);
    }
  }
  for (ui::Element* e : entered) {
    repaint_element(e);
    const QPointF local = local_point(*e, design);
    screen_.deliver(e->path(), ui::UiEvent{ui::EventType::over, local.x(), local.y()});
  }
}

void Stage::deliver_at(ui::Element* target, ui::EventType type, const QPointF& design) {
  if (!target) return;
  const QPointF local = local_point(*target, design);
  ui::user_pointer(screen_, target->path(), type, local.x(), local.y());
}

void Stage::pointer_moved(const QPointF& design) {
  // While pressed, the element the press went to hears every move, also off its area, before
  // the pointer is looked at again: a dragged element follows and is still under it.
  if (captured_ && screen_.has_handler(captured_->path(), ui::EventType::move)) {
    deliver_at(captured_, ui::EventType::move, design);
    update_hover(design);
    return;
  }
  update_hover(design);
  deliver_at(handler_of(screen_, hover_.empty() ? nullptr : hover_.front(), ui::EventType::move),
             ui::EventType::move, design);
}

void Stage::pointer_pressed(const QPointF& design, bool double_click) {
  update_hover(design);
  ui::Element* hit = hover_.empty() ? nullptr : hover_.front();
  ui::Element* before = pressed_;
  pressed_ = hit;
  repaint_element(before);
  repaint_element(pressed_);
  captured_ = handler_of(screen_, hit, ui::EventType::down);
  deliver_at(captured_, ui::EventType::down, design);
  if (double_click)
    deliver_at(handler_of(screen_, hit, ui::EventType::double_click), ui::EventType::double_click,
               design);
}

void Stage::pointer_released(const QPointF& design) {
  ui::Element* pressed = pressed_;
  pressed_ = nullptr;
  captured_ = nullptr;
  repaint_element(pressed);
  update_hover(design);
  ui::Element* hit = hover_.empty() ? nullptr : hover_.front();
  deliver_at(handler_of(screen_, hit, ui::EventType::up), ui::EventType::up, design);
  // A click is a press and a release on the same element.
  if (!pressed || pressed != hit) return;
  if (pressed->kind() == ui::ElementKind::radio) {
    ui::user_click(screen_, pressed->path());
    return;
  }
  if (ui::Element* target = handler_of(screen_, pressed, ui::EventType::click)) {
    ui::user_click(screen_, target->path());
  }
}

void Stage::pointer_left() {
  if (pressed_) return;  // a press in progress keeps its target until released
  std::vector<ui::Element*> before;
  before.swap(hover_);
  for (ui::Element* e : before) {
    repaint_element(e);
    ui::user_pointer(screen_, e->path(), ui::EventType::out);
  }
}

}  // namespace vexa::stage
