// Embedded web views: the engine starts only with the first page, the view lies over its
// rectangle above every element, and the end of a load is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <unistd.h>

#include "tests/stage/stage_fixture.hpp"
#include "ui/qt/web_views.hpp"

namespace vexa::stage::test {
namespace {

TEST(WebView, StartsWithTheFirstPageLiesOverItsRectangleAndTellsTheLoadsEnd) {
  StageFixture f(ui::Screen::from_layout_json(
      R"({"elements": [{"name": "a", "kind": "clip", "rect": [0, 0, 100, 100]},
                       {"name": "b", "kind": "button", "rect": [0, 0, 100, 100]}]})"));
  StageWebViews factory(f.stage());
  auto view = factory.create("webView");
  view->set_rect(0, 0, 0, 0);
  int loaded = 0;
  view->on_load_finished = [&] { ++loaded; };
  settle();
  EXPECT_FALSE(StageWebViews::engine_started());  // created is not started

#ifdef VEXA_WEB_ENGINE_BUILT
  ASSERT_TRUE(StageWebViews::embedded()) << "the web engine module was built but does not load";
#else
  GTEST_SKIP() << "built without the web engine module (QtWebEngine was not found)";
#endif
  view->load("data:text/html;charset=utf-8,<p>%E3%83%86%E3%82%B9%E3%83%88</p>");
  EXPECT_TRUE(StageWebViews::engine_started());
  EXPECT_EQ(view->url(), "data:text/html;charset=utf-8,<p>%E3%83%86%E3%82%B9%E3%83%88</p>");
  ASSERT_TRUE(run_until([&] { return loaded > 0; }, 60000)) << "the page never finished loading";

  auto* widget = f.stage().canvas()->findChild<QWidget*>("webView");
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->isVisible());  // an empty rectangle hides it
  view->set_rect(100, 50, 400, 300);
  settle();
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->geometry(), f.stage().to_canvas({100, 50, 400, 300}));
  // Above the elements, also after the model restacks them.
  f.screen().raise_to_top(f.screen()["a"]);
  settle();
  EXPECT_EQ(f.stage().canvas()->children().back(), widget);
  f.stage().resize(640, 360);
  settle();
  EXPECT_EQ(widget->geometry(), f.stage().to_canvas({100, 50, 400, 300}));
  view->set_visible(false);
  EXPECT_FALSE(widget->isVisible());
}

}  // namespace
}  // namespace vexa::stage::test

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QtWebEngine runs as root only without its sandbox; users are not root.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
