#include "tests/broadcast_e2e/real_client.hpp"

namespace vexa::test {

namespace {

class LoadingWebView : public platform::WebView {
 public:
  LoadingWebView(platform::HttpService& http, std::vector<std::shared_ptr<LoadingWebViews::Load>>& loads)
      : client_(http.create_client()), loads_(loads) {}
  void load(const std::string& url) override {
    url_ = url;
    auto record = std::make_shared<LoadingWebViews::Load>();
    record->url = url;
    loads_.push_back(record);
    client_->on_http_status = [record](int status) { record->status = status; };
    client_->on_complete = [this, record](const std::string&) {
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

}  // namespace vexa::test
