/*
 * Shows web pages inside the stage through a plug-in library, or passes them to the desktop's
 * browser when that library cannot be used. The first load() of a view looks for the library,
 * creates the page on the canvas and registers its widget as an overlay. Rectangle and visibility
 * are stored in design units and applied again whenever they or the canvas size change. The
 * library lookup and the started flag are shared by all views of the process.
 */
#include "ui/qt/web_views.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "ui/qt/embedded_page.hpp"
#include "ui/qt/stage.hpp"

namespace vexa::stage {

namespace {

bool started = false;

// Where the module may be: $VEXA_MODULE_DIR, the installed place beside bin/, the build folder.
QStringList module_dirs() {
  // The order matters: the loader stops at the first folder whose library loads and has the
  // factory symbol.
  QStringList dirs;
  if (!qEnvironmentVariableIsEmpty("VEXA_MODULE_DIR"))
    dirs << qEnvironmentVariable("VEXA_MODULE_DIR");
  const QString app_dir = QCoreApplication::applicationDirPath();
  dirs << QDir(app_dir).filePath("../lib/vexa-encoder") << app_dir
       << QStringLiteral(VEXA_MODULE_BUILD_DIR);
  return dirs;
}

}  // namespace

MakeEmbeddedPage load_web_engine_module() {
  static bool tried = false;
  static MakeEmbeddedPage make = nullptr;
  // One search per process: a failure is remembered too, so later calls return null without
  // touching the disk. Destroying a QLibrary does not unload its library, so the pointer stays
  // usable.
  if (tried) return make;
  tried = true;
  for (const QString& dir : module_dirs()) {
    QLibrary module(QDir(dir).filePath(QString("lib") + web_engine_module_name));
    if (!module.load()) continue;
    make = reinterpret_cast<MakeEmbeddedPage>(module.resolve(make_embedded_page_symbol));
    if (make) break;
  }
  return make;
}

namespace {

class StageWebView final : public platform::WebView, public QObject {
 public:
  StageWebView(Stage& stage, std::string name) : stage_(stage), name_(std::move(name)) {
    stage_.canvas()->installEventFilter(this);  // follows the canvas when the window resizes
  }
  ~StageWebView() override {
    // The overlay is withdrawn while its widget still exists; resetting page_ then destroys the
    // page.
    if (view_) stage_.remove_overlay(view_);
    page_.reset();
  }

  void load(const std::string& url) override {
    url_ = url;
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (EmbeddedPage* page = ensure_page()) {
      page->load(target);
      return;
    }
    // Strict parsing makes a malformed address invalid, and it is then not opened, though the
    // finish callback still fires. The zero timer lets load() return first, and is dropped if this
    // view is destroyed before it runs.
    if (target.isValid()) QDesktopServices::openUrl(target);
    // The browser loads it on its own; the page counts as loaded once handed over.
    QTimer::singleShot(0, this, [this] {
      if (on_load_finished) on_load_finished();
    });
  }

  void set_rect(double x, double y, double width, double height) override {
    rect_ = {x, y, width, height};
    apply();
  }

  void set_visible(bool visible) override {
    visible_ = visible;
    apply();
  }

  std::string url() const override { return url_; }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) apply();
    return false;
  }

 private:
  EmbeddedPage* ensure_page() {
    if (page_) return page_.get();
    MakeEmbeddedPage make = load_web_engine_module();
    if (!make) return nullptr;
    started = true;
    page_.reset(make(stage_.canvas()));
    view_ = page_->widget();
    view_->setObjectName(QString::fromStdString(name_));
    page_->on_load_finished = [this] {
      if (on_load_finished) on_load_finished();
    };
    stage_.add_overlay(view_);
    // Applies a rectangle or visibility set before the widget existed, when apply() had nothing to
    // act on.
    apply();
    return page_.get();
  }

  void apply() {
    if (!view_) return;
    // Written as a negated comparison so that a NaN size also counts as empty and hides the view.
    const bool empty = !(rect_.width > 0) || !(rect_.height > 0);
    if (empty || !visible_) {
      view_->hide();
      return;
    }
    view_->setGeometry(stage_.to_canvas(rect_));
    view_->show();
    view_->raise();
  }

  Stage& stage_;
  std::string name_;
  std::string url_;
  ui::Rect rect_;
  bool visible_ = true;
  std::unique_ptr<EmbeddedPage> page_;
  QPointer<QWidget> view_;
};

}  // namespace

std::unique_ptr<platform::WebView> StageWebViews::create(const std::string& name) {
  return std::make_unique<StageWebView>(stage_, name);
}

bool StageWebViews::embedded() { return load_web_engine_module() != nullptr; }

bool StageWebViews::engine_started() { return started; }

}  // namespace vexa::stage
