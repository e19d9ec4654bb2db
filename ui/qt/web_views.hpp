#pragma once
// Embedded web views (the transcoder page, the map) laid over their rectangles of the stage,
// above every element. The web engine module is loaded and started only when a view first loads
// a page. Without the module (a build without QtWebEngine) each page goes to the user's browser.

#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace vexa::stage {

class Stage;

class StageWebViews : public platform::WebViewFactory {
 public:
  explicit StageWebViews(Stage& stage) : stage_(stage) {}
  std::unique_ptr<platform::WebView> create(const std::string& name) override;

  // The web engine module is there (loads it).
  static bool embedded();
  // Some view has started the web engine (figures: it must not before a page is needed).
  static bool engine_started();

 private:
  Stage& stage_;
};

}  // namespace vexa::stage
