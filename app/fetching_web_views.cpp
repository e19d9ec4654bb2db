/*
 * Gives page loads to an HTTP client instead of a browser; the reply's body is ignored and just
 * its arrival counts.
 */
#include "app/fetching_web_views.hpp"

namespace vexa::app {
namespace {

class FetchingWebView : public platform::WebView {
 public:
  // The HTTP service is held by reference and must outlive the view.
  explicit FetchingWebView(platform::HttpService& http) : http_(http) {}
  void load(const std::string& url) override {
    url_ = url;
    // A new load replaces the one in flight, as a browser's would.
    client_ = http_.create_client();
    // Without a client, url() still gives the new address but no finish is reported.
    if (!client_) return;
    // The view owns the client, whose handler points back to it.
    client_->on_complete = [this](const std::string&) {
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
  platform::HttpService& http_;
  std::unique_ptr<platform::HttpClient> client_;
  std::string url_;
};

}  // namespace

std::unique_ptr<platform::WebView> FetchingWebViews::create(const std::string&) {
  return std::make_unique<FetchingWebView>(http_);
}

}  // namespace vexa::app
