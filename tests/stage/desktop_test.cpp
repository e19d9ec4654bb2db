// The desktop parts around the stage: the title picker, video surfaces, activation from the
// window's presence, launch links from later starts, clipboard and links.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <thread>

#include "platform/qt/desktop/desktop_services.hpp"
#include "platform/qt/desktop/launch_link_channel.hpp"
#include "platform/qt/desktop/window_presence.hpp"
#include "platform/qt/qt_system.hpp"
#include "tests/stage/link_catcher.hpp"
#include "tests/stage/stage_fixture.hpp"
#include "ui/qt/list_dialog.hpp"
#include "ui/qt/video_widget.hpp"

namespace vexa::stage::test {
namespace {

using platform::qt::LaunchLinkChannel;

// Drives the dialog through its child widgets, found by object name ("rows", "close"), so renaming
// those in the dialog breaks this test. Each show passes its own callback, and all of them append
// to one list, which therefore records both who answered and in which order.
TEST(TitlePicker, OneChoiceOrCloseAnswersOnce) {
  QWidget parent;
  parent.show();
  QtListDialog dialog(&parent);
  std::vector<int> answers;
  dialog.show("タイトル名(LIVE対応分)", {"朝の番組", "MP4:夜の番組", "昼"}, 1, "Close",
              [&](int i) { answers.push_back(i); });
  ASSERT_NE(dialog.current(), nullptr);
  EXPECT_EQ(dialog.current()->windowTitle(), "タイトル名(LIVE対応分)");
  auto* rows = dialog.current()->findChild<QListWidget*>("rows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->count(), 3);
  EXPECT_EQ(rows->currentRow(), 1);  // pre-selected
  EXPECT_EQ(dialog.current()->findChild<QPushButton*>("close")->text(), "Close");
  Q_EMIT rows->itemClicked(rows->item(2));
  settle();
  EXPECT_EQ(answers, (std::vector<int>{2}));
  // The answer arrives before the dialog is gone, so its disappearance is waited for separately.
  EXPECT_TRUE(run_until([&] { return dialog.current() == nullptr; }, 2000));

  // "Close" dismisses without a choice; a second dialog closes the first one without one.
  dialog.show("t", {"a"}, 0, "Close", [&](int i) { answers.push_back(i); });
  dialog.current()->findChild<QPushButton*>("close")->click();
  settle();
  dialog.show("t", {"a"}, 0, "Close", [&](int i) { answers.push_back(i + 100); });
  dialog.show("t", {"a"}, 0, "Close", [&](int i) { answers.push_back(i + 200); });
  settle();
  // Close reports -1. The offsets tell the callbacks apart: the second dialog was replaced by the
  // third, so it answers -1 + 100 = 99, while the third, still open, has added nothing (its close
  // would have given 199).
  EXPECT_EQ(answers, (std::vector<int>{2, -1, 99}));
}

// A picture source with one flat colour, so the test can tell which picture is on screen from a
// single pixel.
class Still : public platform::PictureSource {
 public:
  void show(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Every call publishes a fresh Picture, so one already handed out is never altered.
    auto p = std::make_shared<platform::Picture>();
    p->width = 4;
    p->height = 4;
    // 4 x 4 pixels of four bytes each, 64 bytes in all, with alpha 255 so that nothing behind
    // shows through.
    for (int i = 0; i < 16; ++i) p->rgba.insert(p->rgba.end(), {r, g, b, 255});
    feed_.publish(p);
  }
  platform::PictureFeed& picture_feed() override { return feed_; }

 private:
  platform::PictureFeed feed_;
};

TEST(VideoSurface, ShowsItsSourcesPicturesAndIsTheElement) {
  StageFixture f(ui::Screen::from_layout_json(
      R"({"elements": [{"name": "videoCamera", "kind": "video_surface", "rect": [20, 20, 640, 360]},
                       {"name": "other", "kind": "clip", "rect": [0, 0, 10, 10]}]})"));
  auto* surface = f.stage().surfaces().surface("videoCamera");
  ASSERT_NE(surface, nullptr);
  // The name exists in the layout but its kind is clip, and only a video_surface element yields a
  // surface.
  EXPECT_EQ(f.stage().surfaces().surface("other"), nullptr);
  // Renders the element anew on each call. The middle pixel is enough because the source is one
  // colour, however the 4 x 4 picture is scaled up to the element.
  auto centre = [&] {
    const QImage img = f.picture_of("videoCamera");
    return img.pixelColor(img.width() / 2, img.height() / 2);
  };
  Still still;
  still.show(255, 0, 0);  // shown at once on attaching: the latest picture
  surface->attach(still);
  EXPECT_EQ(centre(), QColor(255, 0, 0));
  still.show(0, 0, 255);
  EXPECT_EQ(centre(), QColor(0, 0, 255));
  // still is declared after f and so is destroyed first; detaching here ends the surface's use of
  // it beforehand. The last blue picture must not linger: the surface goes back to black.
  surface->detach();
  EXPECT_FALSE(surface->attached());
  EXPECT_EQ(centre(), QColor(0, 0, 0));
  // The surface's place, transparency and visibility are the element's.
  surface->set_rect({100, 100, 320, 180});
  EXPECT_EQ(f.screen()["videoCamera"].rect(), (ui::Rect{100, 100, 320, 180}));
  surface->set_alpha(0.3);
  EXPECT_DOUBLE_EQ(f.screen()["videoCamera"].alpha(), 0.3);
  surface->set_visible(false);
  EXPECT_FALSE(f.widget("videoCamera").isVisible());
  surface->set_stacking_order(1);
  EXPECT_EQ(f.screen().depth(f.screen()["videoCamera"]), 1);
}

TEST(WindowPresence, MinimisedOrHiddenDeactivatesFocusDoesNot) {
  platform::qt::QtLifecycle lifecycle({});
  std::vector<std::string> heard;
  lifecycle.on_deactivate = [&] { heard.push_back("deactivate"); };
  lifecycle.on_activate = [&] { heard.push_back("activate"); };
  QWidget window, other;
  window.resize(300, 200);
  window.show();
  other.show();
  auto* presence = new platform::qt::WindowPresence(window, lifecycle);
  settle();
  other.activateWindow();  // focus goes elsewhere: nothing
  window.activateWindow();
  settle();
  EXPECT_TRUE(heard.empty());
  window.showMinimized();
  // Window state changes arrive through the event loop, so each step waits for its own entry
  // before the next begins; otherwise a minimise and a restore could run together.
  ASSERT_TRUE(run_until([&] { return !heard.empty(); }, 3000));
  window.showMinimized();  // still away: no second deactivation
  window.showNormal();
  ASSERT_TRUE(run_until([&] { return heard.size() >= 2; }, 3000));
  window.hide();
  ASSERT_TRUE(run_until([&] { return heard.size() >= 3; }, 3000));
  window.show();
  ASSERT_TRUE(run_until([&] { return heard.size() >= 4; }, 3000));
  // A suspend of the session, and the resume while the window shows.
  presence->prepare_for_sleep(true);
  presence->prepare_for_sleep(false);
  // Three pairs: minimise and restore, hide and show, sleep and wake. A repeated deactivation from
  // the second showMinimized would make a seventh entry.
  EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "activate", "deactivate", "activate",
                                             "deactivate", "activate"}));
  // Closing: the window's going is no deactivation.
  presence->stop();
  window.hide();
  settle();
  EXPECT_EQ(heard.size(), 6u);
}

TEST(LaunchLinks, ALaterStartHandsItsLinkToTheRunningClient) {
  // A fresh directory gives the socket a path of its own, so the test cannot reach a client really
  // running on this machine.
  QTemporaryDir dir;
  const QString name = QDir(dir.path()).filePath("links");
  EXPECT_EQ(LaunchLinkChannel::hand_over(name, "vexaencoder://&tokench=1", 300),
            LaunchLinkChannel::HandOver::no_client);

  LaunchLinkChannel channel(name);
  std::vector<std::string> links;
  ASSERT_TRUE(channel.listen([&](const std::string& l) { links.push_back(l); }))
      << channel.error().toStdString();
  // The later start blocks on its socket, so it runs beside the event loop.
  auto later_start = [&](std::string link) {
    LaunchLinkChannel::HandOver result{};
    std::thread t([&] { result = LaunchLinkChannel::hand_over(name, link); });
    // The predicate is never true, so each pass just runs the event loop for a moment. The channel
    // lives on this thread and could not answer the blocked sender without it.
    while (!run_until([] { return false; }, 20)) {
      if (t.joinable() && result != LaunchLinkChannel::HandOver{}) break;
    }
    // The thread writes to a local of this lambda, and destroying a std::thread that is still
    // joinable terminates the program.
    t.join();
    return result;
  };
  EXPECT_EQ(later_start("vexaencoder://&sname=https://web.example&tokench=3"),
            LaunchLinkChannel::HandOver::taken);
  // Ten bytes over the limit: the sender learns of the refusal, and the listener's callback never
  // sees the text.
  EXPECT_EQ(later_start(std::string(LaunchLinkChannel::max_link_bytes + 10, 'x')),
            LaunchLinkChannel::HandOver::refused);
  settle();
  EXPECT_EQ(links,
            (std::vector<std::string>{"vexaencoder://&sname=https://web.example&tokench=3"}));

  // Only one client takes them.
  LaunchLinkChannel second(name);
  // The name is the same and the first channel is still listening, so it must not be displaced,
  // unlike a leftover file with nobody behind it.
  EXPECT_FALSE(second.listen([](const std::string&) {}));
}

TEST(LaunchLinks, ASocketLeftByACrashedClientIsTakenOver) {
  QTemporaryDir dir;
  const QString name = QDir(dir.path()).filePath("links");
  {
    QLocalServer stale;
    ASSERT_TRUE(stale.listen(name));
    // Destroyed without closing its file: as a crash leaves it.
    stale.setSocketOptions(QLocalServer::NoOptions);
  }
  // Opening for writing creates the file if it is absent. On Unix a local socket cannot bind to a
  // path that already exists, so listen succeeds only if it clears this one away.
  QFile(name).open(QIODevice::WriteOnly);  // a file in the way, nobody behind it
  LaunchLinkChannel channel(name);
  EXPECT_TRUE(channel.listen([](const std::string&) {})) << channel.error().toStdString();
}

TEST(DesktopServices, ClipboardAndLinks) {
  platform::qt::QtClipboard clipboard;
  clipboard.set_text("https://web.example/視聴?key=1");
  EXPECT_EQ(clipboard.text(), "https://web.example/視聴?key=1");

  LinkCatcher catcher;
  // Qt now calls the catcher's open slot for mailto links instead of starting a mail program. The
  // registration is process-wide and refers to a local object, so it is removed again before the
  // test ends.
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  platform::qt::QtLinkOpener links;
  EXPECT_TRUE(links.open("mailto:?subject=%E9%85%8D%E4%BF%A1"));
  EXPECT_FALSE(links.open("no link at all"));
  EXPECT_FALSE(links.open(""));
  QDesktopServices::unsetUrlHandler("mailto");
  // The subject's percent escapes arrive exactly as written, not decoded on the way.
  EXPECT_EQ(catcher.opened, QStringList{"mailto:?subject=%E9%85%8D%E4%BF%A1"});
}

}  // namespace
}  // namespace vexa::stage::test
