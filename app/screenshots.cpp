// vexa-screenshots: the real client (controller, stage, Qt platform) in one process, driven
// through its screens; each look is saved as a PNG. Signs in to a running devserver when given
// one (--server, --user, password on standard input). Where a part of the client is not built
// yet (the probe, the broadcast, remote assistance) it drives the screen model into the look
// that part gives, and says so on standard error.
//
//   vexa-screenshots --out DIR [--server URL --user NAME] [--rtmp-ports A,B] [--record FILE]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/client_services.hpp"
#include "app/options.hpp"
#include "app/window.hpp"
#include "session/app.hpp"
#include "core/status_line.hpp"
#include "ui/input.hpp"
#include "ui/qt/fonts.hpp"

namespace vexa::ui::detail {
// Declared here by hand, so the types must match the definitions. Names and texts run in parallel:
// index i in both is the same layout document.
extern const char* const builtin_layout_names[];
extern const char* const builtin_layout_texts[];
extern const std::size_t builtin_layout_count;
}  // namespace vexa::ui::detail

namespace {

using vexa::ui::Screen;

void say(const std::string& what) {
  std::fprintf(stderr, "screenshots: %s\n", what.c_str());
  std::fflush(stderr);
}

// Keeps Qt alive for a fixed time. main never enters the event loop, so timers, network replies
// and repaints happen only while this function or wait_until pumps events; the short sleep keeps
// the loop from using a whole core.
void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

// Tests the condition before the clock, so one that already holds returns at once without handling
// events, and even a timeout of 0 gets one test. False means the time ran out; callers then go on
// with a driven look or ignore it.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// The built-in layout, with the arrow panel's eighteen indicators added where the layout of
// remote assistance does not have them yet (the field user's look shows one).
std::unique_ptr<Screen> screen_with_arrow_indicators(bool& added) {
  // Owns the document texts; the string views made below point into it, so it must not grow or go
  // away until the screen has been built.
  std::vector<std::string> texts;
  added = false;
  for (std::size_t i = 0; i < vexa::ui::detail::builtin_layout_count; ++i) {
    std::string text = vexa::ui::detail::builtin_layout_texts[i];
    if (std::string(vexa::ui::detail::builtin_layout_names[i]).find("assist") !=
        std::string::npos) {
      auto doc = nlohmann::json::parse(text);
      for (auto& e : doc["elements"]) {
        // An arrow panel that has children of its own is left as the layout gives it, and added
        // stays false for it.
        if (e["name"] != "Arrow_mc" || e.contains("children")) continue;
        nlohmann::json children = nlohmann::json::array();
        // Two modes with one "enter" clip and eight directions each make 2 x (1 + 8) = 18
        // indicators. "dwon" is part of the element names, as in "move_dwonleft_enter", and must
        // be kept when looking them up.
        for (const char* mode : {"stop", "move"}) {
          // The list of key and value pairs becomes a JSON object. Each clip starts hidden, and a
          // look shows the one it needs.
          children.push_back({{"name", std::string(mode) + "_enter"},
                              {"kind", "clip"},
                              {"rect", {60, 60, 120, 120}},
                              {"visible", false}});
          for (const char* dir :
               {"right", "left", "up", "dwon", "upright", "upleft", "dwonright", "dwonleft"}) {
            children.push_back({{"name", std::string(mode) + "_" + dir + "_enter"},
                                {"kind", "clip"},
                                {"rect", {40, 40, 160, 160}},
                                {"visible", false}});
          }
        }
        e["children"] = children;
        added = true;
      }
      text = doc.dump();
    }
    texts.push_back(std::move(text));
  }
  // Made after the last push_back: a growing vector would move its strings and leave earlier views
  // dangling.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return Screen::from_layout_documents(views);
}

// A still picture for the peer's video: a field scene drawn here, not a camera.
class StillPicture : public vexa::platform::PictureSource {
 public:
  StillPicture(int width, int height, const QString& caption) {
    QImage image(width, height, QImage::Format_RGBA8888);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0x6F, 0xA8, 0xDC));
    sky.setColorAt(0.55, QColor(0xC9, 0xE2, 0xF5));
    // Two stops one hundredth apart give a sharp horizon instead of a soft blend: at a height of
    // 360 the sky ends at about 198 and the ground begins at about 202.
    sky.setColorAt(0.56, QColor(0x7A, 0x6A, 0x55));
    sky.setColorAt(1, QColor(0x4A, 0x3F, 0x33));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0x9E, 0x9E, 0x9E));
    p.setPen(QPen(QColor(0x42, 0x42, 0x42), 3));
    p.drawRect(int(width * 0.18), int(height * 0.3), int(width * 0.3), int(height * 0.4));
    p.setBrush(QColor(0xFF, 0xB3, 0x00));
    p.drawRect(int(width * 0.58), int(height * 0.45), int(width * 0.22), int(height * 0.18));
    p.setPen(Qt::white);
    QFont f = QGuiApplication::font();
    f.setPixelSize(height / 14);
    p.setFont(f);
    p.drawText(QRect(0, int(height * 0.04), width, height / 8), Qt::AlignCenter, caption);
    // Ends the painting before the pixels are read from the image below.
    p.end();
    auto picture = std::make_shared<vexa::platform::Picture>();
    picture->width = width;
    picture->height = height;
    // Four bytes per pixel leave no padding at the row ends, so the buffer can be copied in one
    // piece: 640 x 360 x 4 = 921,600 bytes.
    picture->rgba.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    feed_.publish(picture);
  }
  vexa::platform::PictureFeed& picture_feed() override { return feed_; }

 private:
  vexa::platform::PictureFeed feed_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir, server, user, record, ports;
  // Arguments are read in pairs of key and value. A last key without a value is not looked at, so
  // "--out" alone ends at the check for a missing folder below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--out")
      out_dir = value;
    else if (key == "--server")
      server = value;
    else if (key == "--user")
      user = value;
    else if (key == "--record")
      record = value;
    else if (key == "--rtmp-ports")
      ports = value;
    else {
      std::fprintf(stderr,
                   "usage: vexa-screenshots --out DIR [--server URL --user NAME] [--rtmp-ports "
                   "A,B] [--record FILE]\n");
      return 2;
    }
  }
  if (out_dir.empty()) {
    std::fprintf(stderr, "vexa-screenshots: --out DIR is needed\n");
    return 2;
  }
  std::string password;
  // Without --server nothing is read, so the program does not wait for input it has no use for.
  if (!server.empty()) std::getline(std::cin, password);

  // Qt wants this attribute set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setStyle("Fusion");
  if (vexa::stage::install_application_font().isEmpty())
    say("no Japanese font: texts will show as boxes");
  // Creates missing parent folders too and accepts a folder that exists. If it fails, the shots
  // cannot be saved and are counted as failures.
  QDir().mkpath(QString::fromStdString(out_dir));

  bool indicators_added = false;
  auto screen = screen_with_arrow_indicators(indicators_added);
  if (indicators_added)
    say("the layout has no arrow indicators yet: added them for the field user's look");

  // A default state, made just for the record's name: the services need it before the App, which
  // has the real state, can be built.
  vexa::State defaults;
  vexa::app::ClientServicesOptions service_options;
  service_options.record_name = defaults.conectiontoken_param_setup6;
  // Unless --record names another file, the settings record lies beside the pictures, not in the
  // user's config folder.
  service_options.record_path =
      record.empty() ? QDir(QString::fromStdString(out_dir)).filePath("record.json").toStdString()
                     : record;
  service_options.devices = vexa::media::DeviceChoice::synthetic_only;
  // The order matters: the window and the App are built on the services, so the services come
  // first and are destroyed last.
  vexa::app::ClientServices services(service_options, &qapp);
  vexa::app::ClientWindow window(*screen, services.services(), services.platform.lifecycle);
  vexa::App app(services.services(), *screen);
  if (!ports.empty()) {
    // Set before startup runs. A text that is no valid pair leaves the ports of the state as they
    // are.
    if (auto pair = vexa::app::parse_port_pair(ports)) app.state.rtmp_ports = *pair;
  }
  auto& s = *screen;

  // One fixed size before the first shot, so the pictures do not depend on the desktop's choice.
  window.window().resize(1280, 720);
  app.session.startup.run();
  window.show();

  int failures = 0;
  // Gives the screen 400 ms to finish its changes and repaint, then grabs the window. A picture
  // that cannot be written is counted and the run goes on, so one bad file does not cost the
  // others.
  auto shot = [&](const char* name) {
    settle(400);
    const QString path = QDir(QString::fromStdString(out_dir)).filePath(QString(name) + ".png");
    if (!window.window().grab().save(path)) {
      say(std::string("cannot write ") + path.toStdString());
      ++failures;
      return;
    }
    say(std::string("wrote ") + path.toStdString());
  };

  // Signed out: the login window asks for the sign-in.
  wait_until([&] { return s["window_fast"].visible() && !s["prompt"].text().empty(); }, 10000);
  // Taken even when the wait above ran out, so the picture then shows whatever the window had
  // reached.
  shot("signed-out");

  // A sign-in whose account has no title: the error box.
  s["window_fast"].set_visible(false);
  s["prompt"].set_text("");
  s["error_msg/msg_text"].set_text(
      "ライブがシステムに登録されていません.管理ツールにログインし,"
      "ライブを新規に登録してください.");
  s["error_msg/msg_text"].set_format(app.state.tf4);
  s["error_msg"].set_visible(true);
  shot("no-titles");
  // Closes the box with a click, so the button's own handler runs, as it would for a user.
  vexa::ui::user_click(s, "error_msg/msg_ok");

  // Signed in.
  if (!server.empty()) {
    // The sign-in goes through simulated typing and a click instead of set_text, so that the
    // client's input handling takes part.
    vexa::ui::user_type(s, "window_fast/server_url", server);
    vexa::ui::user_type(s, "window_fast/userId", user);
    vexa::ui::user_type(s, "window_fast/Passwordtext", password);
    vexa::ui::user_click(s, "window_fast/webconnec_mc");
    // A title in the list is taken as the sign that the sign-in worked. After 15 seconds without
    // one the run still goes on, with a message.
    if (!wait_until([&] { return !s["publishName_list_text"].text().empty(); }, 15000)) {
      say("the sign-in brought no title (is the devserver running?)");
    }
  } else {
    say("no devserver given: the title is put in by hand");
    s["publishName_list_text"].set_text("デモライブ");
  }
  // The visible subscribe button stands for a found server. If it does not appear within 8
  // seconds, log_in is called directly and the prompt is written by hand.
  if (!wait_until([&] { return s["doSubscribe_mc"].visible(); }, 8000)) {
    say("no probe in this build: the signed-in look is driven (log_in after the sign-in reply)");
    s["window_fast"].set_visible(false);
    app.link.main_screen.log_in();
    vexa::show_prompt_html(app.ctx,
                           "システムは,正常です.（プロトコル:rtmp\u3000ポート番号:1935）<br>"
                           "接続ボタンを押してください.");
  }
  shot("signed-in");

  // The speed test after connecting, with its diagnostics shown as a debug build shows them.
  s["speed_mat_mc"].set_visible(true);
  // Raised so that no other element covers the panel in the shot.
  s.raise_to_top(s["speed_mat_mc"]);
  s["speed_mat_mc/progres_txt"].set_text("■■■□□");
  s["speed_mat_mc/progres_txt"].set_format({30, 0xFFFFFF, vexa::ui::Align::centre});
  for (const char* part :
       {"soGrid", "hante_txt", "doUpdate", "upload_txt", "onSyncArea", "ave_txt"}) {
    s["speed_mat_mc"][part].set_visible(true);
  }
  // The figures fit together: the last row is the 2512 shown as the upload speed, and (2450 + 2380
  // + 2512) / 3 = 2447 is the average. Change them together.
  s["speed_mat_mc/soGrid"].set_grid_rows({{{"No", "1"}, {"speed", "2450"}},
                                          {{"No", "2"}, {"speed", "2380"}},
                                          {{"No", "3"}, {"speed", "2512"}}});
  s["speed_mat_mc/upload_txt"].set_text("2512");
  s["speed_mat_mc/hante_txt"].set_text("高");
  s["speed_mat_mc/ave_txt"].set_text("2447");
  shot("speed-test");
  // Must be hidden again here: the wait after a real connection takes a hidden panel as the sign
  // that the speed test is over.
  s["speed_mat_mc"].set_visible(false);

  // Connected: for real where the server link is built (then the speed test runs and the
  // capture is configured), else its look is put on the screen.
  bool connected = false;
  // The click is tried only while the button offers a connection. If the button is in another
  // state or the click is not taken, connected stays false and the look is driven.
  if (s["connectButton_mc"].state() == "connection" &&
      vexa::ui::user_click(s, "connectButton_mc")) {
    connected = wait_until([&] { return s["connectButton_mc"].state() == "disconnection"; }, 15000);
    if (connected) {
      wait_until(
          [&] {
            // Both must hold: the speed test's panel is gone and the publish button has left its
            // passive state. The result is ignored, so after a minute the shot is taken as things
            // stand.
            return !s["speed_mat_mc"].visible() && s["doPublish_mc"].state() != "broadcast_passive";
          },
          60000);
    }
  }
  if (!connected) {
    say("no connection to the devserver: the connected look is driven");
    for (const char* list : {"cameradevice", "sounddevice", "video_codec", "size_mc",
                             "audiocodec_mc", "audioreate_mc"}) {
      auto& l = s["window3"][list];
      // Picks the first entry where nothing is selected. Lists with a selection keep it, and empty
      // lists are skipped because they have no index 0.
      if (l.selected_index() < 0 && !l.items().empty()) l.set_selected_index(0);
    }
    s["setup_mc"].set_state("active");
    s["connectButton_mc"].set_state("disconnection");
    // There may be no camera or no such surface; each is tested, and the view then simply stays
    // without a picture.
    if (auto* camera = services.capture.camera(0)) {
      camera->set_mode({640, 360, 15, vexa::platform::SizePriority::keep_size});
      if (auto* surface = services.services().surfaces->surface("videoCamera"))
        surface->attach(*camera);
    }
  }
  shot("connected");

  // Broadcasting: the publish road is not built here, so its look is put on the screen.
  if (!s.has_handler("doPublish_mc", vexa::ui::EventType::click))
    say("no broadcast in this build: its look is driven");
  // From here the look is set in either case; the handler test above decides only whether the
  // message is printed.
  s["doPublish_mc"].set_state("broadcast_stop");
  s["doSubscribe_mc"].set_state("stop_recive_monitor");
  s["lock_bt"].set_visible(true);
  // The bar's mask is cut to 62 percent of its width to agree with the 62 written beside it.
  s["level/mask"].set_width(s["level"].width() * 0.62);
  s["micsoundlevel_Text"].set_text("62");
  if (auto* camera = services.capture.camera(0)) {
    // The return view gets the same local camera, standing in for the stream that would come back.
    if (auto* surface = services.services().surfaces->surface("videoresive"))
      surface->attach(*camera);
  }
  s["send_video_fps_bft_q_view"].set_visible(true);
  s["send_video_fps_bft_q_view/fpsText_send"].set_text("15fps");
  s["send_video_fps_bft_q_view/bufferLenText_send"].set_text("0(0.1)s");
  s["send_video_fps_bft_q_view/q_seting_TEXT"].set_text("80");
  s["resive_video_fps_bft_view"].set_visible(true);
  s["resive_video_fps_bft_view/fpsText"].set_text("15fps");
  s["resive_video_fps_bft_view/bufferLenText"].set_text("0.4s");
  vexa::show_prompt(app.ctx, "本放送を開始しました.LOCKボタンで画面が固定されます.");
  shot("broadcasting");
  s["maskmat_mc"].set_state("red");
  s["maskmat_mc"].set_visible(true);
  // The red mask goes on top of the broadcasting look, which stays in place beneath it. It is
  // hidden after the shot so that the settings pictures are not covered.
  s.raise_to_top(s["maskmat_mc"]);
  shot("broadcasting-locked");
  s["maskmat_mc"].set_visible(false);
  // The statistics bars show while the pointer is over the views.
  s["send_video_fps_bft_q_view"].set_visible(false);
  s["resive_video_fps_bft_view"].set_visible(false);

  // Settings window, both pages.
  vexa::ui::user_click(s, "setup_mc");
  // Shown by hand when the click had no effect, so that the two settings shots do not come out
  // without their window.
  if (!s["window3"].visible()) {
    say("the settings button did not open the settings window: shown by hand");
    s["window3"].set_visible(true);
  }
  shot("settings-basic");
  vexa::ui::user_click(s, "window3/syousai_mode");
  shot("settings-detailed");
  vexa::ui::user_click(s, "window3/subwindow_close");
  // Hides the window even if the close button did nothing; otherwise it would remain in the shots
  // that follow.
  s["window3"].set_visible(false);

  // Share window.
  app.share.window.mail_and_copyopen();
  shot("share");
  vexa::ui::user_click(s, "mail_and_copy_window/subwindow_close");

  // Remote assistance: the peer's picture in the return video, channel 1.
  StillPicture field_picture(640, 360, "現場カメラ（テスト映像）");
  StillPicture instructor_picture(640, 360, "指示者カメラ（テスト映像）");
  s["mail_and_copy_window/remote_type"].set_selected_index(1);
  s["remote_ch_txt"].set_text("チャンネル1");
  s["remote_stat_txt"].set_text("遠隔支援: 接続しました.");
  s["loupex_title_mc"].set_visible(true);
  say("no second client here: the peer's picture and its commands are driven");

  // Instructor: the field user's picture full screen, the controls over it.
  if (auto* surface = services.services().surfaces->surface("videoremote"))
    surface->attach(field_picture);
  // A switch, not a setter: the same call after the shot leaves full screen again. The calls must
  // stay paired, or the field user's look starts from the wrong view.
  app.views.full_screen.remote_fullscreen_switch();
  s["remote_stop_move/Right"].set_state("on");
  s["remote_pointer_mat_s"].set_visible(true);
  // In the pad's own units (its frame's 640 x 360), whatever size the pad has.
  s["remote_pointer_mat_s/remote_pointer_icon"].set_rect({300, 125, 145, 145});
  s["remote_text_s"].set_visible(true);
  s["remote_text_s/remote_text_s_input"].set_text("右のバルブを確認してください");
  s["remote_gps_msg"].set_state("on");
  // Half the height of the level display, so the bar stands at 50 percent.
  s["remote_level/mask"].set_height(s["remote_level"].height() * 0.5);
  shot("instructor");
  app.views.full_screen.remote_fullscreen_switch();

  // Field user: the own camera full screen, the instructor small, what the instructor sends on top.
  if (auto* surface = services.services().surfaces->surface("videoremote"))
    surface->attach(instructor_picture);
  // Also a switch, with its partner after the shot. The return picture was exchanged for the
  // instructor's just before, since this look shows the other side of the call.
  app.views.full_screen.fullscreen_switch();
  s["Arrow_mc"].set_visible(true);
  // Uses find and tests for null because a layout with arrow children of its own may not have an
  // indicator of this name.
  if (auto* arrow = s.find("Arrow_mc/stop_right_enter")) arrow->set_visible(true);
  s["remote_pointer_mat_r"].set_visible(true);
  s["remote_pointer_mat_r/remote_pointer_icon"].set_rect({430, 60, 145, 145});
  s["remote_text_r"].set_format(app.state.tf5);
  s["remote_text_r"].set_text("右のバルブを確認してください");
  s["remote_text_r"].set_visible(true);
  shot("field-user");
  app.views.full_screen.fullscreen_switch();
  // The received arrow, pointer and text are taken off again so that they do not show behind the
  // version notice.
  s["Arrow_mc"].set_visible(false);
  s["remote_pointer_mat_r"].set_visible(false);
  s["remote_text_r"].set_visible(false);

  // The glasses build's version notice.
  s["broadcast_versionmat_mc/bbcast_vertion_text"].set_text(
      "現在のバージョンは,Ver2.7.0です。\n新しいバージョンVer2.8."
      "0がありますので、APKファイルをダウンロードして更新してください。\n"
      "なお、このアラートは、自動的に閉じます。");
  s["broadcast_versionmat_mc/bbcast_vertion_text"].set_format(app.state.tf4);
  s["broadcast_versionmat_mc"].set_visible(true);
  // Brought to the front, over whatever the earlier looks have left on the screen.
  s.raise_to_top(s["broadcast_versionmat_mc"]);
  shot("version-notice");

  // Reports only pictures that could not be written. Looks that had to be driven by hand are
  // announced on standard error and still end in 0.
  return failures == 0 ? 0 : 1;
}
