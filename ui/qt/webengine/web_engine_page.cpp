// The embedded page on QtWebEngine.
#include <QWebEngineView>

#include "ui/qt/embedded_page.hpp"

namespace {

// Wraps one QWebEngineView, created as a child of the given parent and deleted with the page. The
// load result is ignored, so a failed load reports its finish like a successful one.
class WebEnginePage final : public vexa::stage::EmbeddedPage {
 public:
  explicit WebEnginePage(QWidget* parent) : view_(new QWebEngineView(parent)) {
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool) {
      if (on_load_finished) on_load_finished();
    });
  }
  ~WebEnginePage() override { delete view_; }
  QWidget* widget() override { return view_; }
  void load(const QUrl& url) override { view_->load(url); }

 private:
  QWebEngineView* view_;
};

}  // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it for lookup by name
// at run time.
extern "C" __attribute__((visibility("default"))) vexa::stage::EmbeddedPage*
vexa_make_embedded_page(QWidget* parent) {
  return new WebEnginePage(parent);
}
