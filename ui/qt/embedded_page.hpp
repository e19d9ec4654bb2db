#pragma once
// The web engine lives in a module of its own (ui/qt/webengine), loaded when the first page is
// needed: a client that never shows a page neither loads nor starts it, and a build or an
// installation without it still runs (pages then open in the user's browser).

#include <QUrl>
#include <QWidget>
#include <functional>

namespace vexa::stage {

class EmbeddedPage {
 public:
  virtual ~EmbeddedPage() = default;
  virtual QWidget* widget() = 0;  // owned by the parent given at creation
  virtual void load(const QUrl& url) = 0;
  std::function<void()> on_load_finished;  // failed or not, the load has ended
};

using MakeEmbeddedPage = EmbeddedPage* (*)(QWidget* parent);
inline constexpr const char* make_embedded_page_symbol = "vexa_make_embedded_page";
inline constexpr const char* web_engine_module_name = "vexa_webengine";

// The module's factory, loaded on the first call; null when there is no module.
MakeEmbeddedPage load_web_engine_module();

}  // namespace vexa::stage
