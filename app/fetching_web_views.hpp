#pragma once
// Web views for the client without a window: a page is fetched over HTTP and its load reported
// finished when the answer has arrived, so pages that act on being requested (the transcoder's
// start page) still work. Nothing is drawn.

#include <memory>
#include <string>

#include "platform/desktop.hpp"
#include "platform/http.hpp"

namespace vexa::app {

class FetchingWebViews : public platform::WebViewFactory {
 public:
  explicit FetchingWebViews(platform::HttpService& http) : http_(http) {}
  std::unique_ptr<platform::WebView> create(const std::string& name) override;

 private:
  platform::HttpService& http_;
};

}  // namespace vexa::app
