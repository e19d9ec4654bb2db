// What the user does on the stage reaches the element handlers as ui::UiEvent, the way the
// controller expects it: clicks, typing (input methods too), list choices, sliders, radio
// buttons, the pointer going over, out and moving, double clicks and dragging.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSlider>

#include "tests/stage/stage_fixture.hpp"
#include "tests/support/test_app.hpp"
#include "ui/qt/widget_kinds.hpp"

namespace vexa::stage::test {
namespace {

std::unique_ptr<ui::Screen> model() {
  return ui::Screen::from_layout_json(R"({"elements": [
    {"name": "frame", "kind": "clip", "rect": [16, 16, 648, 368]},
    {"name": "video", "kind": "video_surface", "rect": [20, 20, 640, 360]},
    {"name": "button", "kind": "button", "rect": [1000, 20, 260, 64], "text": "押す"},
    {"name": "window", "kind": "window", "rect": [700, 200, 560, 400], "children": [
      {"name": "field", "kind": "text_input", "rect": [20, 20, 400, 50]},
      {"name": "list", "kind": "drop_down", "rect": [20, 90, 400, 44], "items": [["一", "1"], ["二", "2"], ["三", "3"]],
       "selected_index": 0},
      {"name": "slider", "kind": "slider", "rect": [20, 150, 400, 30], "range": [0, 100], "value": 10},
      {"name": "radio", "kind": "radio", "rect": [20, 200, 300, 44], "text": "選ぶ"},
      {"name": "inner", "kind": "button", "rect": [20, 260, 200, 50], "text": "中"}]},
    {"name": "pad", "kind": "clip", "rect": [20, 420, 600, 280], "children": [
      {"name": "icon", "kind": "clip", "rect": [10, 10, 72.5, 72.5]}]}]})");
}

TEST(StageInput, AClickReachesTheButtonsHandlerOnlyWhenTheButtonCanBeReached) {
  StageFixture f(model());
  Heard heard;
  heard.listen(f.screen(), "button", {ui::EventType::click, ui::EventType::down, ui::EventType::up});
  heard.listen(f.screen(), "window/inner", {ui::EventType::click});
  f.click("button");
  f.click("window/inner");
  EXPECT_EQ(heard.events, (std::vector<std::string>{"button:down", "button:up", "button:click", "window/inner:click"}));

  heard.events.clear();
  f.screen()["button"].set_enabled(false);
  f.click("button");
  f.screen()["window"].set_enabled(false);  // a disabled parent disables its children
  f.click("window/inner");
  f.screen()["window"].set_enabled(true);
  f.screen()["button"].set_enabled(true);
  f.screen()["button"].set_visible(false);
  f.click("button");
  EXPECT_TRUE(heard.events.empty());

  // A press on one button and a release on another is no click.
  f.screen()["button"].set_visible(true);
  auto [w1, p1] = f.at(f.centre("button"));
  QTest::mousePress(w1, Qt::LeftButton, {}, p1);
  const QPoint elsewhere = w1->mapFrom(f.stage().canvas(), f.centre("window/inner"));
  QMouseEvent release(QEvent::MouseButtonRelease, elsewhere, w1->mapToGlobal(elsewhere), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w1, &release);
  settle();
  EXPECT_EQ(heard.events, (std::vector<std::string>{"button:down"}));
}

TEST(StageInput, ClickingDoPublishRunsTheControllersHandler) {
  // The whole controller on its test platform, drawn by the stage.
  vexa::test::TestApp t;
  t.start();
  t.app.core.main_screen.log_in();
  auto& s = t.screen();
  // The publish handler is the broadcast's; here a recorder takes its place on the same element.
  int publish = 0;
  s.on("doPublish_mc", ui::EventType::click, [&](const ui::UiEvent&) { ++publish; });
  Stage stage(s);
  stage.resize(1280, 720);
  stage.show();
  settle();
  auto click = [&](const char* path) {
    const QPoint p = stage.to_canvas(Stage::absolute_rect(s[path])).center();
    QWidget* w = stage.canvas()->childAt(p);
    ASSERT_NE(w, nullptr) << path;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFrom(stage.canvas(), p));
    settle();
  };
  click("doPublish_mc");
  EXPECT_EQ(publish, 1);
  // A real handler of the controller: the settings button opens the settings window.
  s["setup_mc"].set_state("active");
  click("setup_mc");
  EXPECT_TRUE(s["window3"].visible());
  click("window3/syousai_mode");
  EXPECT_EQ(s["window3"].state(), "page2");
}

TEST(StageInput, TypingAndInputMethodsWriteTheTextBack) {
  StageFixture f(model());
  Heard heard;
  heard.listen(f.screen(), "window/field", {ui::EventType::change});
  auto& edit = static_cast<TextInputWidget&>(f.widget("window/field")).line_edit();
  edit.setFocus();
  QTest::keyClicks(&edit, "ab");
  EXPECT_EQ(f.screen()["window/field"].text(), "ab");
  // An input method composes first (nothing written), then commits "山田".
  QInputMethodEvent compose("やまだ", {});
  QApplication::sendEvent(&edit, &compose);
  EXPECT_EQ(f.screen()["window/field"].text(), "ab");
  QInputMethodEvent commit;
  commit.setCommitString("山田");
  QApplication::sendEvent(&edit, &commit);
  settle();
  EXPECT_EQ(f.screen()["window/field"].text(), "ab山田");
  EXPECT_EQ(heard.events.size(), 3u);
  // What the controller writes is shown without a change event of its own.
  f.screen()["window/field"].set_text("");
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(heard.events.size(), 3u);
}

TEST(StageInput, ListsSlidersAndRadioButtonsDeliverTheirChoice) {
  StageFixture f(model());
  Heard heard;
  heard.listen(f.screen(), "window/list", {ui::EventType::change});
  heard.listen(f.screen(), "window/slider", {ui::EventType::change});
  heard.listen(f.screen(), "window/radio", {ui::EventType::click});
  auto& combo = static_cast<DropDownWidget&>(f.widget("window/list")).combo_box();
  combo.setFocus();
  QTest::keyClick(&combo, Qt::Key_Down);  // the user picks the next row
  settle();
  EXPECT_EQ(f.screen()["window/list"].selected_index(), 1);
  auto& slider = static_cast<SliderWidget&>(f.widget("window/slider")).slider();
  slider.setFocus();
  QTest::keyClick(&slider, Qt::Key_PageUp);
  settle();
  EXPECT_DOUBLE_EQ(f.screen()["window/slider"].value(), slider.value());
  EXPECT_GT(slider.value(), 10);
  f.click("window/radio");
  EXPECT_TRUE(f.screen()["window/radio"].selected());
  EXPECT_EQ(heard.events, (std::vector<std::string>{"window/list:change", "window/slider:change", "window/radio:click"}));
  // The controller moving the slider is no user change.
  f.screen()["window/slider"].set_value(70);
  EXPECT_EQ(slider.value(), 70);
  EXPECT_EQ(heard.events.size(), 3u);
}

TEST(StageInput, ThePointerGoesOverMovesAndGoesOut) {
  StageFixture f(model());
  Heard heard;
  // The video itself lets the pointer through to its frame, which has the handlers.
  heard.listen(f.screen(), "frame", {ui::EventType::over, ui::EventType::out, ui::EventType::move,
                                     ui::EventType::double_click});
  f.move_to(f.centre("video"));
  f.move_to(f.centre("video") + QPoint(10, 0));
  EXPECT_NEAR(heard.last.local_x, 340 + 10 - 16, 1.0);  // in the frame's own units
  f.move_to(f.centre("button"));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"frame:over", "frame:move", "frame:move", "frame:out"}));
  heard.events.clear();
  auto [w, p] = f.at(f.centre("video"));
  QTest::mouseDClick(w, Qt::LeftButton, {}, p);
  settle();
  EXPECT_NE(std::find(heard.events.begin(), heard.events.end(), "frame:double_click"), heard.events.end());
}

TEST(StageInput, ADraggedElementFollowsThePointer) {
  StageFixture f(model());
  auto& s = f.screen();
  std::vector<double> seen_x;
  // As the pointer handlers of the pad do: the press starts the drag, moves read the place.
  s.on("pad/icon", ui::EventType::down, [&](const ui::UiEvent&) { s["pad/icon"].start_drag(); });
  s.on("pad/icon", ui::EventType::move, [&](const ui::UiEvent&) {
    auto& icon = s["pad/icon"];
    seen_x.push_back(icon.x());
    if (icon.x() > 300) {  // a bound: pinned there, the drag restarts from the pinned place
      icon.stop_drag();
      icon.set_x(300);
      icon.start_drag();
    }
  });
  s.on("pad/icon", ui::EventType::up, [&](const ui::UiEvent&) { s["pad/icon"].stop_drag(); });

  const QPoint start = f.centre("pad/icon");
  auto [w, p] = f.at(start);
  QTest::mousePress(w, Qt::LeftButton, {}, p);
  settle();
  EXPECT_TRUE(s["pad/icon"].dragging());
  auto drag_to = [&](QPoint canvas_pos) {
    QMouseEvent move(QEvent::MouseMove, w->mapFrom(f.stage().canvas(), canvas_pos),
                     w->mapToGlobal(w->mapFrom(f.stage().canvas(), canvas_pos)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    settle();
  };
  drag_to(start + QPoint(50, 20));
  EXPECT_DOUBLE_EQ(s["pad/icon"].x(), 60);
  EXPECT_DOUBLE_EQ(s["pad/icon"].y(), 30);
  drag_to(start + QPoint(400, 20));  // past the bound: pinned at 300
  EXPECT_DOUBLE_EQ(s["pad/icon"].x(), 300);
  drag_to(start + QPoint(390, 20));  // the restarted drag keeps the new offset
  EXPECT_DOUBLE_EQ(s["pad/icon"].x(), 290);
  EXPECT_EQ(seen_x, (std::vector<double>{60, 410, 290}));
  const QPoint end = f.stage().to_canvas(Stage::absolute_rect(s["pad/icon"])).center();
  auto [we, pe] = f.at(end);
  QTest::mouseRelease(we, Qt::LeftButton, {}, pe);
  settle();
  EXPECT_FALSE(s["pad/icon"].dragging());
}

}  // namespace
}  // namespace vexa::stage::test
