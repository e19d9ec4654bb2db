// The stage mirrors the screen model: what is hidden is not drawn, every state has its own
// look, places scale with the window, stacking and transparency follow the model, and text is
// drawn as the controller set it (plain stays plain).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include "tests/stage/stage_fixture.hpp"
#include "ui/qt/widget_kinds.hpp"

namespace vexa::stage::test {
namespace {

std::unique_ptr<ui::Screen> model() {
  return ui::Screen::from_layout_json(R"({"elements": [
    {"name": "back", "kind": "clip", "rect": [0, 0, 1280, 720]},
    {"name": "connectButton_mc", "kind": "button", "rect": [1000, 20, 260, 64],
     "states": ["connection", "disconnection", "passive"], "text": "接続"},
    {"name": "doPublish_mc", "kind": "button", "rect": [1000, 92, 260, 64],
     "states": ["broadcast_passive", "broadcast_start", "broadcast_stop", "broadcast_stop_processing"]},
    {"name": "lower", "kind": "button", "rect": [100, 100, 200, 100], "text": "下"},
    {"name": "upper", "kind": "button", "rect": [150, 150, 200, 100], "text": "上"},
    {"name": "prompt", "kind": "text", "rect": [20, 664, 1240, 48]},
    {"name": "bar", "kind": "clip", "rect": [400, 300, 300, 40], "children": [
      {"name": "caption", "kind": "text", "rect": [0, -30, 300, 28], "text": "上に出る見出し"}]},
    {"name": "list", "kind": "drop_down", "rect": [20, 400, 460, 44], "items": [["一", "1"], ["二", "2"]],
     "selected_index": 1, "rows": 6},
    {"name": "field", "kind": "text_input", "rect": [20, 460, 460, 50], "text": "入力"},
    {"name": "arrows", "kind": "clip", "rect": [540, 20, 120, 122], "children": [
      {"name": "right", "kind": "clip", "rect": [80, 41, 40, 40]}]},
    {"name": "layer", "kind": "clip", "rect": [680, 220, 320, 180], "children": [
      {"name": "remote_pointer_mat_backline", "kind": "clip", "rect": [0, 0, 640, 360]},
      {"name": "remote_pointer_icon", "kind": "clip", "rect": [100, 50, 145, 145]}]}]})");
}

TEST(StageMirror, AHiddenElementIsNotDrawnAndComesBackWhenShown) {
  StageFixture f(model());
  const QImage shown = f.picture_of("connectButton_mc");
  EXPECT_TRUE(f.widget("connectButton_mc").isVisible());
  f.screen()["connectButton_mc"].set_visible(false);
  EXPECT_FALSE(f.widget("connectButton_mc").isVisible());
  EXPECT_NE(f.picture_of("connectButton_mc"), shown);
  f.screen()["connectButton_mc"].set_visible(true);
  EXPECT_EQ(f.picture_of("connectButton_mc"), shown);
  // A hidden parent hides its children too, though they keep their own flag.
  f.screen()["bar"].set_visible(false);
  EXPECT_FALSE(f.widget("bar/caption").isVisible());
  EXPECT_TRUE(f.screen()["bar/caption"].visible());
}

TEST(StageMirror, EveryStateOfAButtonHasItsOwnPicture) {
  StageFixture f(model());
  for (const char* path : {"connectButton_mc", "doPublish_mc"}) {
    auto& e = f.screen()[path];
    std::vector<QImage> pictures;
    for (const auto& state : e.states()) {
      e.set_state(state);
      pictures.push_back(f.picture_of(path));
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      for (std::size_t j = i + 1; j < pictures.size(); ++j) {
        EXPECT_NE(pictures[i], pictures[j])
            << path << ": " << e.states()[i] << " looks like " << e.states()[j];
      }
    }
  }
  // "接続" may connect: green; "切断": red.
  auto& connect = f.screen()["connectButton_mc"];
  auto middle = [&] {
    const QImage img = f.picture_of("connectButton_mc");
    return img.pixelColor(6, img.height() / 2);
  };
  connect.set_state("connection");
  const QColor go = middle();
  connect.set_state("disconnection");
  const QColor stop = middle();
  EXPECT_GT(go.green(), go.red());
  EXPECT_GT(stop.red(), stop.green());
}

TEST(StageMirror, PlacesScaleWithTheWindowAndKeepTheAspect) {
  StageFixture f(model(), {640, 360});
  EXPECT_DOUBLE_EQ(f.stage().scale(), 0.5);
  EXPECT_EQ(f.widget("connectButton_mc").geometry(), QRect(500, 10, 130, 32));
  // A wider window: the canvas keeps 16:9 and sits in the middle.
  f.stage().resize(1000, 360);
  settle();
  EXPECT_EQ(f.stage().canvas()->geometry(), QRect(180, 0, 640, 360));
  // A child hanging above its parent is drawn there, not cut off.
  EXPECT_EQ(f.widget("bar/caption").geometry(), QRect(200, 135, 150, 14));
  // The model moves: only the widget follows.
  f.screen()["connectButton_mc"].set_rect({0, 0, 100, 50});
  EXPECT_EQ(f.widget("connectButton_mc").geometry(), QRect(0, 0, 50, 25));
}

TEST(StageMirror, ResizedClipsAndPointerLayersScaleTheirChildren) {
  StageFixture f(model());
  // A clip given twice its laid-out size draws its children twice as large.
  f.screen()["arrows"].set_rect({1043, 480, 237, 240});
  const QRect right = f.widget("arrows/right").geometry();
  EXPECT_NEAR(right.x(), 1043 + 80 * 237.0 / 120, 1);
  EXPECT_NEAR(right.width(), 40 * 237.0 / 120, 1);
  // A pointer layer draws in its frame's units (640 x 360), whatever its own size ...
  EXPECT_EQ(f.widget("layer/remote_pointer_icon").geometry(), QRect(730, 245, 73, 73));
  f.screen()["layer"].set_rect({0, 0, 1280, 720});
  EXPECT_EQ(f.widget("layer/remote_pointer_icon").geometry(), QRect(200, 100, 290, 290));
  // ... and the pointer's position there comes in the same units.
  Heard heard;
  heard.listen(f.screen(), "layer/remote_pointer_icon", {ui::EventType::move});
  f.move_to({200 + 20, 100 + 10});
  EXPECT_NEAR(heard.last.local_x, 10, 0.5);
  EXPECT_NEAR(heard.last.local_y, 5, 0.5);
}

TEST(StageMirror, StackingOrderAndTransparencyFollowTheModel) {
  StageFixture f(model());
  const QPoint overlap = f.stage().to_canvas({160, 160, 10, 10}).center();
  auto top_at = [&] { return dynamic_cast<ElementWidget*>(f.stage().canvas()->childAt(overlap)); };
  ASSERT_NE(top_at(), nullptr);
  EXPECT_EQ(top_at()->element().name(), "upper");
  f.screen().raise_to_top(f.screen()["lower"]);
  EXPECT_EQ(top_at()->element().name(), "lower");
  f.screen().swap_depths(f.screen()["lower"], f.screen()["upper"]);
  EXPECT_EQ(top_at()->element().name(), "upper");

  f.screen()["bar"].set_alpha(0.5);
  f.screen()["bar/caption"].set_alpha(0.5);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(f.widget("bar/caption").graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.25);  // its own times its parent's
  f.screen()["bar"].set_alpha(1);
  f.screen()["bar/caption"].set_alpha(1);
  EXPECT_EQ(f.widget("bar/caption").graphicsEffect(), nullptr);
}

TEST(StageMirror, PlainTextStaysPlainOnlyHtmlIsHtml) {
  StageFixture f(model());
  auto& label = static_cast<TextWidget&>(f.widget("prompt")).label();
  f.screen()["prompt"].set_text("<b>太字ではない</b>");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), "<b>太字ではない</b>");
  f.screen()["prompt"].set_html_text("一行目<br>二行目");
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  f.screen()["prompt"].set_text("<i>x</i>");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(StageMirror, ListsAndFieldsShowTheirFormatsAndItems) {
  StageFixture f(model());
  auto& list = f.screen()["list"];
  ui::TextFormat tf2{25, 0x000000, ui::Align::left};
  ui::TextFormat grey{25, 0xA6A6A6, ui::Align::left};
  list.set_format(tf2);
  list.set_disabled_format(grey);
  auto& combo = static_cast<DropDownWidget&>(f.widget("list")).combo_box();
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.currentText(), "二");
  EXPECT_EQ(combo.maxVisibleItems(), 6);
  EXPECT_EQ(combo.view()->font().pixelSize(), 25);
  EXPECT_EQ(combo.view()->sizeHintForRow(0), 40);  // rows 40 units high
  list.set_enabled(false);
  EXPECT_FALSE(combo.isEnabled());
  EXPECT_EQ(combo.palette().color(QPalette::Disabled, QPalette::ButtonText),
            QColor(0xA6, 0xA6, 0xA6));
  list.set_items({{"三", "3"}});
  EXPECT_EQ(combo.count(), 1);
  EXPECT_EQ(combo.currentIndex(), -1);

  auto& edit = static_cast<TextInputWidget&>(f.widget("field")).line_edit();
  EXPECT_EQ(edit.text(), "入力");
  f.screen()["field"].set_text("変更");
  EXPECT_EQ(edit.text(), "変更");
}

// The two level meters of the built-in layout stand upright and fill from the foot as high as
// their mask: 1.1 units a level point, 110 at a level of 100.
TEST(StageMirror, TheLevelMetersFillFromTheFootAsHighAsTheirMask) {
  StageFixture f(ui::Screen::from_builtin_layout());
  for (const char* meter : {"level", "remote_level"}) {
    f.screen()[meter].set_visible(true);
    f.screen().raise_to_top(f.screen()[meter]);
    for (const double level : {0.0, 40.0, 100.0}) {
      f.screen()[std::string(meter) + "/mask"].set_height(level * 1.1);
      const QImage meter_picture = f.picture_of(meter);
      // Filled rows, counted up from the foot in the middle column.
      int filled = 0;
      for (int y = meter_picture.height() - 1; y >= 0; --y) {
        const QColor c = meter_picture.pixelColor(meter_picture.width() / 2, y);
        if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) <
            60)
          break;
        ++filled;
      }
      EXPECT_NEAR(filled, level * 1.1, 1.5) << meter << " at " << level;
    }
  }
}

}  // namespace
}  // namespace vexa::stage::test
