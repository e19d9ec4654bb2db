/*
 * Drives a Stage built over a screen model: tests change the model, send mouse input and compare
 * what gets drawn. Positions go from model units through absolute_rect and to_canvas into canvas
 * pixels, and then into the pixels of the widget lying there. Input and pictures pass through
 * settle, so a check made right after them sees the outcome of the posted events.
 */
#pragma once
// A stage on a small screen model, shown at the design size, and the user's hands on it.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/element_widget.hpp"
#include "ui/qt/stage.hpp"
#include "ui/screen.hpp"

namespace vexa::stage::test {

// The condition is asked again after the loop, so one met during the last pass still counts. It
// runs at least twice even when true at once, so it must bear repeated calls.
inline bool run_until(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Records the events delivered to elements, as "path:type".
struct Heard {
  std::vector<std::string> events;
  void listen(ui::Screen& screen, const std::string& path,
              std::initializer_list<ui::EventType> types) {
    for (auto type : types) {
      screen.on(path, type, [this, path, type](const ui::UiEvent& e) {
        // Indexed by the enum's value, so the order here must match ui::EventType.
        static const char* names[] = {"click", "double_click", "over", "out",
                                      "move",  "down",         "up",   "change"};
        events.push_back(path + ":" + names[static_cast<int>(type)]);
        last = e;
      });
    }
  }
  ui::UiEvent last;
};

class StageFixture {
 public:
  explicit StageFixture(std::unique_ptr<ui::Screen> screen, QSize size = {1280, 720})
      : screen_(std::move(screen)), stage_(std::make_unique<Stage>(*screen_)) {
    stage_->resize(size);
    stage_->show();
    settle();
  }
  ui::Screen& screen() { return *screen_; }
  Stage& stage() { return *stage_; }
  ElementWidget& widget(const std::string& path) { return *stage_->widget_for(path); }

  // The centre of an element, in canvas pixels.
  QPoint centre(const std::string& path) {
    const QRect r = stage_->to_canvas(stage_->absolute_rect(screen()[path]));
    return r.center();
  }
  // The widget the pointer would reach there, and the point in its own pixels.
  std::pair<QWidget*, QPoint> at(QPoint canvas_pos) {
    QWidget* w = stage_->canvas()->childAt(canvas_pos);
    // childAt gives null where no child covers the point; the canvas itself then takes the event.
    if (!w) w = stage_->canvas();
    return {w, w->mapFrom(stage_->canvas(), canvas_pos)};
  }
  void click(const std::string& path) { click_at(centre(path)); }
  void click_at(QPoint p) {
    auto [w, local] = at(p);
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    settle();
  }
  void move_to(QPoint p) {
    auto [w, local] = at(p);
    QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    settle();
  }
  QImage picture() {
    settle();
    return stage_->grab().toImage();
  }
  QImage picture_of(const std::string& path) {
    const QRect r = stage_->to_canvas(stage_->absolute_rect(screen()[path]));
    // The grab covers the whole stage but the rectangle is relative to the canvas. In a 1000 x 360
    // window the canvas starts at x = 180, so canvas x 0 is picture x 180.
    return picture().copy(r.translated(stage_->canvas()->pos()));
  }

 private:
  // Declared before stage_, which refers to it: built first and destroyed last.
  std::unique_ptr<ui::Screen> screen_;
  std::unique_ptr<Stage> stage_;
};

}  // namespace vexa::stage::test
