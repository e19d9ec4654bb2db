/*
 * Sets up a client inside the test process and drives it through its own window. The constructor
 * points the platform's services at the client's clock, network and capture objects;
 * connect_and_measure() then clicks through sign-in, connect and speed test, polling with
 * wait_for() between the steps. Web views made here fetch their page over HTTP and note the
 * outcome in a list their factory owns.
 */
#include "tests/broadcast_e2e/real_client.hpp"

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

namespace {

// Holds a reference to the factory's list, so a view must not outlive the LoadingWebViews that
// created it.
class LoadingWebView : public platform::WebView {
 public:
  LoadingWebView(platform::HttpService& http,
                 std::vector<std::shared_ptr<LoadingWebViews::Load>>& loads)
      : client_(http.create_client()), loads_(loads) {}
  void load(const std::string& url) override {
    url_ = url;
    auto record = std::make_shared<LoadingWebViews::Load>();
    record->url = url;
    loads_.push_back(record);
    // The callbacks share ownership of the record, so a later load() on the same view starts a new
    // one and leaves the earlier one intact.
    client_->on_http_status = [record](int status) { record->status = status; };
    client_->on_complete = [this, record](const std::string&) {
      // Set before the callback, so a listener that looks at loads() already sees the page as
      // finished.
      record->finished = true;
      if (on_load_finished) on_load_finished();
    };
    platform::HttpRequest request;
    request.url = url;
    client_->load(request);
  }
  void set_rect(double, double, double, double) override {}
  void set_visible(bool) override {}
  std::string url() const override { return url_; }

 private:
  std::unique_ptr<platform::HttpClient> client_;
  std::vector<std::shared_ptr<LoadingWebViews::Load>>& loads_;
  std::string url_;
};

}  // namespace

std::unique_ptr<platform::WebView> LoadingWebViews::create(const std::string&) {
  return std::make_unique<LoadingWebView>(http_, loads_);
}

// The body runs after app is constructed, so these services are in place only from here on, before
// start().
RealClient::RealClient() : app(platform.services, *screen) {
  auto& s = platform.services;
  s.clock = &clock;
  s.timers = &timers;
  s.events = &events;
  s.credentials = &credentials;
  s.http = &http;
  s.web_views = &web_views;
  s.capture = &capture;
  s.rtmp = &rtmp;
  s.surfaces = &surfaces;
  platform.devices.cameras = capture.camera_names();
  platform.devices.microphones = capture.microphone_names();
}

void RealClient::record_to(const std::string& folder) {
  recorder = std::make_unique<media::LocalRecorder>(
      folder, media::post_to_qobject(QCoreApplication::instance()));
  recording_tap = std::make_unique<platform::qt::RecordingTap>(*recorder);
  rtmp.set_publish_tap(recording_tap.get());
  platform.services.recording = recorder.get();
}

bool connect_and_measure(RealClient& c, const DevserverProcess& server, std::string& why) {
  c.start();
  // The login window shows once the settings store has read the remembered sign-in.
  if (!wait_for([&] { return c.el("window_fast/webconnec_mc").reachable(); }, 10000)) {
    why = "the login window did not show";
    return false;
  }
  auto& window = c.el("window_fast");
  window["server_url"].set_text(server.web_address());
  window["userId"].set_text(server.user());
  window["Passwordtext"].set_text(server.password());
  // Remembered, as a user who wants the client to sign in again by itself after a loss.
  if (window[el::window_fast.param_check_mc].state() != el::window_fast.param_check_mc.active.name)
    ui::user_click(*c.screen, "window_fast/param_check_mc");
  ui::user_click(*c.screen, "window_fast/webconnec_mc");
  if (!wait_for([&] { return c.el("connectButton_mc").reachable(); }, 20000)) {
    why = "no connect button after the sign-in: " + c.el("prompt").text();
    return false;
  }
  ui::user_click(*c.screen, "connectButton_mc");
  // The state names what the next press does: broadcast_start means idle and ready to publish.
  if (!wait_for(
          [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name; },
          30000)) {
    why = "the speed test did not end: " + c.el("prompt").text();
    return false;
  }
  return true;
}

}  // namespace vexa::test
