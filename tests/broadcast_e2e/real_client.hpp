#pragma once
// One client in the test process on real time and real networking: Qt's clock, timers and
// event queue, the Qt HTTP and RTMP clients, the synthetic camera and microphone with their
// encoders, and web views that load their pages over HTTP. The rest of the platform (settings
// record, keyring, OS description ...) stays the test platform's.

#include <QCoreApplication>

#include <memory>
#include <string>

#include "session/app.hpp"
#include "media/capture_service.hpp"
#include "media/local_recorder.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/qt_time.hpp"
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/rtmp/recording_tap.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/test_platform.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

// A web view that fetches what it is given and reports the end of a successful load.
class LoadingWebViews : public platform::WebViewFactory {
 public:
  explicit LoadingWebViews(platform::HttpService& http) : http_(http) {}
  std::unique_ptr<platform::WebView> create(const std::string& name) override;
  // URLs loaded by any view, in order, with the status of the answer (0 while loading).
  struct Load {
    std::string url;
    int status = 0;
    bool finished = false;
  };
  const std::vector<std::shared_ptr<Load>>& loads() const { return loads_; }

 private:
  platform::HttpService& http_;
  std::vector<std::shared_ptr<Load>> loads_;
};

class RealClient {
 public:
  RealClient();
  void start() { app.session.startup.run(); }
  ui::Element& el(std::string_view path) { return (*screen)[path]; }
  ui::Element& el(ui::Name name) { return (*screen)[name]; }
  State& st() { return app.state; }
  // Records every broadcast into folder, as install.json's "local_recording" has the client do.
  void record_to(const std::string& folder);

  TestPlatform platform;
  platform::qt::QtClock clock;
  platform::qt::QtTimerService timers;
  platform::qt::QtEventQueue events;
  InMemoryCredentialStore credentials{&events};
  platform::qt::QtHttpService http{{.timeout_ms = 5000}};
  LoadingWebViews web_views{http};
  media::MediaCaptureService capture{media::post_to_qobject(QCoreApplication::instance()),
                                     media::DeviceChoice::synthetic_only};
  platform::qt::FfmpegMediaBridge bridge{media::post_to_qobject(QCoreApplication::instance()),
                                         capture.echo_reference()};
  platform::qt::QtRtmpService rtmp{&events, &bridge};
  FakeVideoSurfaces surfaces;
  // Before the application: its streams end while it goes.
  std::unique_ptr<media::LocalRecorder> recorder;
  std::unique_ptr<platform::qt::RecordingTap> recording_tap;
  std::unique_ptr<ui::Screen> screen = ui::Screen::from_builtin_layout();
  App app;
};

class DevserverProcess;

// Signs in to the devserver (remembering the sign-in), connects with the probe and the connect
// button, then waits for the speed test to make the publish button usable. False with why.
bool connect_and_measure(RealClient& c, const DevserverProcess& server, std::string& why);

}  // namespace vexa::test
