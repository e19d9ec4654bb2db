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
#include "ui/element_names.hpp"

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
  heard.listen(f.screen(), "button",
               {ui::EventType::click, ui::EventType::down, ui::EventType::up});
  heard.listen(f.screen(), "window/inner", {ui::EventType::click});
  f.click("button");
  f.click("window/inner");
  EXPECT_EQ(heard.events, (std::vector<std::string>{"button:down", "button:up", "button:click",
                                                    "window/inner:click"}));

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
  QMouseEvent release(QEvent::MouseButtonRelease, elsewhere, w1->mapToGlobal(elsewhere),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w1, &release);
  settle();
  EXPECT_EQ(heard.events, (std::vector<std::string>{"button:down"}));
}

TEST(StageInput, ClickingDoPublishRunsTheControllersHandler) {
  // The whole controller on its test platform, drawn by the stage.
  vexa::test::TestApp t;
  t.start();
  t.app.link.main_screen.log_in();
  auto& s = t.screen();
  // The publish handler is the broadcast's; here a recorder takes its place on the same element.
  int publish = 0;
  s.on("doPublish_mc", ui::EventType::click, [&](const ui::UiEvent&) { ++publish; });
  Stage stage(s);
  stage.resize(1280, 720);
  stage.show();
  settle();
  auto click = [&](const char* path) {
    const QPoint p = stage.to_canvas(stage.absolute_rect(s[path])).center();
    QWidget* w = stage.canvas()->childAt(p);
    ASSERT_NE(w, nullptr) << path;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFrom(stage.canvas(), p));
    settle();
  };
  click("doPublish_mc");
  EXPECT_EQ(publish, 1);
  // A real handler of the controller: the settings button opens the settings window.
  s[el::setup_mc].set_state(el::setup_mc.active.name);
  click("setup_mc");
  EXPECT_TRUE(s["window3"].visible());
  click("window3/syousai_mode");
  EXPECT_EQ(s[el::window3].state(), el::window3.page2.name);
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
  EXPECT_EQ(heard.events, (std::vector<std::string>{"window/list:change", "window/slider:change",
                                                    "window/radio:click"}));
  // The controller moving the slider is no user change.
  f.screen()["window/slider"].set_value(70);
  EXPECT_EQ(slider.value(), 70);
  EXPECT_EQ(heard.events.size(), 3u);
}

TEST(StageInput, ThePointerGoesOverMovesAndGoesOut) {
  StageFixture f(model());
  Heard heard;
  // The video itself lets the pointer through to its frame, which has the handlers.
  heard.listen(
      f.screen(), "frame",
      {ui::EventType::over, ui::EventType::out, ui::EventType::move, ui::EventType::double_click});
  f.move_to(f.centre("video"));
  f.move_to(f.centre("video") + QPoint(10, 0));
  EXPECT_NEAR(heard.last.local_x, 340 + 10 - 16, 1.0);  // in the frame's own units
  f.move_to(f.centre("button"));
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"frame:over", "frame:move", "frame:move", "frame:out"}));
  heard.events.clear();
  auto [w, p] = f.at(f.centre("video"));
  QTest::mouseDClick(w, Qt::LeftButton, {}, p);
  settle();
  EXPECT_NE(std::find(heard.events.begin(), heard.events.end(), "frame:double_click"),
            heard.events.end());
}

// An overlay bar over a video: its frame's over shows it and its out hides it, the bar's own over
// shows it again. Going from the frame onto the bar's button and clicking it keeps the bar and
// reaches the button.
TEST(StageInput, TheOverlayBarAFramesOutHidesStaysForTheButtonOnIt) {
  StageFixture f(ui::Screen::from_layout_json(R"({"elements": [
    {"name": "frame", "kind": "clip", "rect": [16, 16, 648, 368]},
    {"name": "video", "kind": "video_surface", "rect": [20, 20, 640, 360]},
    {"name": "bar", "kind": "clip", "rect": [16, 344, 648, 40], "visible": false, "children": [
      {"name": "full", "kind": "button", "rect": [600, 0, 40, 40], "text": "□"}]}]})"));
  auto& screen = f.screen();
  const auto show = [&] { screen["bar"].set_visible(true); };
  const auto hide = [&] { screen["bar"].set_visible(false); };
  screen.on("frame", ui::EventType::over, [&](const ui::UiEvent&) { show(); });
  screen.on("frame", ui::EventType::out, [&](const ui::UiEvent&) { hide(); });
  screen.on("bar", ui::EventType::over, [&](const ui::UiEvent&) { show(); });
  screen.on("bar", ui::EventType::out, [&](const ui::UiEvent&) { hide(); });
  Heard heard;
  heard.listen(screen, "bar/full", {ui::EventType::click});

  f.move_to(f.centre("video"));
  ASSERT_TRUE(screen["bar"].visible());
  f.move_to(f.centre("bar") - QPoint(100, 0));  // onto the bar, beside the button
  EXPECT_TRUE(screen["bar"].visible());
  f.move_to(f.centre("bar/full"));
  EXPECT_TRUE(screen["bar"].visible());
  f.click("bar/full");
  EXPECT_TRUE(screen["bar"].visible());
  EXPECT_EQ(heard.events, (std::vector<std::string>{"bar/full:click"}));
}

TEST(StageInput, TheInstructorDragsThePointerOverTheScaledPad) {
  // The controller's own drag (assist) on the pad laid over the full-screen return video.
  vexa::test::TestApp t;
  t.start();
  t.app.link.main_screen.log_in();
  t.app.views.full_screen.remote_fullscreen_switch();
  auto& s = t.screen();
  Stage stage(s);
  stage.resize(1280, 720);
  stage.show();
  settle();
  auto on_canvas = [&](const char* path) {
    return stage.to_canvas(stage.absolute_rect(s[path])).center();
  };
  auto send = [&](QEvent::Type type, QPoint canvas_pos, Qt::MouseButtons buttons) {
    QWidget* w = stage.canvas()->childAt(canvas_pos);
    if (!w) w = stage.canvas();
    const QPoint local = w->mapFrom(stage.canvas(), canvas_pos);
    QMouseEvent e(type, local, w->mapToGlobal(local),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    settle();
  };
  send(QEvent::MouseButtonPress, on_canvas("remote_pointer_l"), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, on_canvas("remote_pointer_l"), Qt::NoButton);
  auto& pad = s["remote_pointer_mat_s"];
  auto& icon = s["remote_pointer_mat_s/remote_pointer_icon"];
  ASSERT_TRUE(pad.visible());
  const auto& frame = s["remote_pointer_mat_s/remote_pointer_mat_backline"];
  const double k = pad.width() / frame.width();  // design units per pad unit
  ASSERT_GT(k, 1.0);
  // The icon is drawn at the pad's scale.
  EXPECT_NEAR(stage.widget_for(icon)->width(), icon.width() * k, 1.0);

  const double x0 = icon.x(), y0 = icon.y();
  const QPoint start = on_canvas("remote_pointer_mat_s/remote_pointer_icon");
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(100, 50), Qt::LeftButton);
  EXPECT_NEAR(icon.x(), x0 + 100 / k, 1.0);  // in the pad's own units
  EXPECT_NEAR(icon.y(), y0 + 50 / k, 1.0);
  EXPECT_FALSE(s["remote_stop_move"].visible());  // the controls step aside while dragging
  send(QEvent::MouseMove, start + QPoint(2000, 50), Qt::LeftButton);  // far past the right edge
  EXPECT_DOUBLE_EQ(icon.x(), frame.width() - icon.width());
  const QPoint end = on_canvas("remote_pointer_mat_s/remote_pointer_icon");
  send(QEvent::MouseButtonRelease, end, Qt::NoButton);
  EXPECT_TRUE(s["remote_stop_move"].visible());
  const double x_after = icon.x();
  send(QEvent::MouseMove, end + QPoint(-40, 0), Qt::NoButton);  // released: no drag any more
  EXPECT_DOUBLE_EQ(icon.x(), x_after);
}

}  // namespace
}  // namespace vexa::stage::test

namespace vexa::stage::test {
namespace {

// The video panels' bars: shown while the pointer is over the panel or the bar, hidden when it
// leaves both. Moving from the panel onto the bar's button leaves the panel (which hides the
// bar) and enters the bar (which shows it again); the button can then be pressed.
TEST(StageInput, ABarShownOverAVideoStaysWhenThePointerMovesOntoItsButton) {
  StageFixture f(ui::Screen::from_layout_json(R"({"elements": [
    {"name": "mat", "kind": "clip", "rect": [680, 220, 300, 169]},
    {"name": "video", "kind": "video_surface", "rect": [680, 220, 300, 169]},
    {"name": "bar", "kind": "clip", "rect": [680, 357, 308, 32], "visible": false, "children": [
      {"name": "full", "kind": "button", "rect": [276, 0, 32, 32]}]}]})"));
  auto& s = f.screen();
  for (const char* path : {"mat", "bar"}) {
    s.on(path, ui::EventType::over, [&s](const ui::UiEvent&) { s["bar"].set_visible(true); });
    s.on(path, ui::EventType::out, [&s](const ui::UiEvent&) { s["bar"].set_visible(false); });
  }
  Heard heard;
  heard.listen(s, "bar/full", {ui::EventType::click});
  f.move_to(f.centre("mat"));
  EXPECT_TRUE(s["bar"].visible());
  f.move_to(f.centre("bar/full"));
  EXPECT_TRUE(s["bar"].visible());
  f.click("bar/full");
  EXPECT_EQ(heard.events, std::vector<std::string>{"bar/full:click"});
  f.move_to(QPoint(100, 100));
  EXPECT_FALSE(s["bar"].visible());
}

// A see-through layer over a field (the instructor's pointer pad over the text sender): a press
// on the field still reaches it, and typing goes there.
TEST(StageInput, AFieldUnderASeeThroughLayerTakesThePressAndTheKeys) {
  StageFixture f(ui::Screen::from_layout_json(R"({"elements": [
    {"name": "field", "kind": "text_input", "rect": [320, 530, 480, 50]},
    {"name": "pad", "kind": "clip", "rect": [0, 0, 1280, 720], "children": [
      {"name": "icon", "kind": "clip", "rect": [10, 10, 145, 145]}]}]})"));
  f.screen().on("pad/icon", ui::EventType::down, [](const ui::UiEvent&) {});
  f.screen().raise_to_top(f.screen()["pad"]);
  // Qt hands the press to the field itself, not to the layer over it.
  auto [under, point] = f.at(f.centre("field"));
  auto* edit = f.widget("field").findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(under == edit || f.widget("field").isAncestorOf(under) || under == &f.widget("field"))
      << under->objectName().toStdString();
  f.stage().window()->activateWindow();
  f.click("field");
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClicks(edit, "valve");
  settle();
  EXPECT_EQ(f.screen()["field"].text(), "valve");
  // The layer's own handle still takes its press.
  auto [w, local] = f.at(f.centre("pad/icon"));
  EXPECT_EQ(w, &f.widget("pad/icon"));
}

}  // namespace
}  // namespace vexa::stage::test
