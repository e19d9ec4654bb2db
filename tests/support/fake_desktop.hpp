/*
 * Replaces the desktop services with objects that record what they are asked to do and let the
 * test play the user or the system. Calls from the code under test are stored, while choose(),
 * finish_load(), report() and the inherited answer() send events back through the callbacks it
 * installed. Those events run inside the test's own call, with no queue between.
 */
#pragma once
// Fakes of the desktop services: list dialog, clipboard, link opener, web views, position.

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "tests/support/fake_capture.hpp"

namespace vexa::test {

class FakeListDialog : public platform::ListDialog {
 public:
  struct Shown {
    std::string title;
    std::vector<std::string> labels;
    int selected;
    std::string close_label;
  };
  void show(const std::string& title, const std::vector<std::string>& labels, int selected,
            const std::string& close_label, std::function<void(int)> done) override;
  // Open means that a callback is waiting; choose() takes it, which closes the dialog.
  bool open() const { return static_cast<bool>(done_); }
  // The user's answer: a row, or -1 for closing without a choice. Throws when none is open.
  void choose(int index);
  // Every dialog shown stays in this list, answered or not, in the order of the calls.
  const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::vector<Shown> shown_;
  std::function<void(int)> done_;
};

class FakeClipboard : public platform::Clipboard {
 public:
  void set_text(const std::string& text) override {
    text_ = text;
    // Copying the same text again still counts, which the text alone would not reveal.
    ++sets_;
  }
  std::string text() const override { return text_; }
  int sets() const { return sets_; }

 private:
  std::string text_;
  int sets_ = 0;
};

class FakeLinkOpener : public platform::LinkOpener {
 public:
  bool open(const std::string& url) override {
    // The address is recorded even when the result is set to false, so failed attempts can be
    // checked too.
    opened_.push_back(url);
    return result_;
  }
  const std::vector<std::string>& opened() const { return opened_; }
  void set_result(bool ok) { result_ = ok; }

 private:
  std::vector<std::string> opened_;
  bool result_ = true;
};

class FakeWebView : public platform::WebView {
 public:
  explicit FakeWebView(std::string name) : name_(std::move(name)) {}
  void load(const std::string& url) override {
    url_ = url;
    // url_ holds the latest address alone; this list keeps repeated loads as well.
    loads_.push_back(url);
  }
  void set_rect(double x, double y, double w, double h) override { rect_ = {x, y, w, h}; }
  void set_visible(bool v) override { visible_ = v; }
  std::string url() const override { return url_; }

  const std::string& name() const { return name_; }
  const std::vector<std::string>& loads() const { return loads_; }
  bool visible() const { return visible_; }
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  Rect rect() const { return rect_; }
  // Loading never finishes by itself: the test calls this when the page should count as loaded.
  void finish_load() {
    if (on_load_finished) on_load_finished();
  }

 private:
  std::string name_;
  std::string url_;
  std::vector<std::string> loads_;
  bool visible_ = true;
  Rect rect_;
};

class FakeWebViewFactory : public platform::WebViewFactory {
 public:
  std::unique_ptr<platform::WebView> create(const std::string& name) override;
  // Views made so far (owned by the controller; valid while it keeps them).
  FakeWebView* view(const std::string& name) const;
  const std::vector<FakeWebView*>& views() const { return views_; }

 private:
  std::vector<FakeWebView*> views_;
};

// Its permission answers like a capture device's (FakePermission): granted unless set.
class FakePositionSensor : public platform::PositionSensor, public FakePermission {
 public:
  bool available() const override { return available_; }
  // Read from the shared status, so both set_permission_refused() and an answer to a request
  // change it.
  bool permission_refused() const override { return status == platform::PermissionStatus::denied; }
  platform::PermissionStatus permission_status() const override { return status; }
  void request_permission(platform::PermissionAnswer on_answer) override {
    request(std::move(on_answer));
  }
  void start(int interval_ms) override {
    running_ = true;
    interval_ms_ = interval_ms;
  }
  // The interval stays readable after stopping; running() tells whether it is in use.
  void stop() override { running_ = false; }

  void set_available(bool a) { available_ = a; }
  void set_permission_refused(bool r) {
    // Passing false means granted, whatever the status was before.
    status = r ? platform::PermissionStatus::denied : platform::PermissionStatus::granted;
  }
  bool running() const { return running_; }
  int interval_ms() const { return interval_ms_; }
  // Delivers whether or not the sensor is running, so a test can also send a late position after
  // stop().
  void report(double latitude, double longitude) {
    if (on_update) on_update(platform::Position{latitude, longitude});
  }

 private:
  // A test that needs positions has to call set_available(true) first, since the sensor starts as
  // absent.
  bool available_ = false;
  bool running_ = false;
  int interval_ms_ = 0;
};

}  // namespace vexa::test
