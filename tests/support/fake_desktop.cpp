/*
 * Holds a list dialog open until the test picks a row, and keeps track of web views whose
 * ownership goes to the caller.
 */
#include "tests/support/fake_desktop.hpp"

#include <stdexcept>

namespace vexa::test {

void FakeListDialog::show(const std::string& title, const std::vector<std::string>& labels,
                          int selected, const std::string& close_label,
                          std::function<void(int)> done) {
  shown_.push_back({title, labels, selected, close_label});
  done_ = std::move(done);
}

void FakeListDialog::choose(int index) {
  if (!done_) throw std::logic_error("no list dialog is open");
  // Emptied before the call, so a handler that shows another dialog leaves that one open.
  auto done = std::move(done_);
  done_ = nullptr;
  done(index);
}

std::unique_ptr<platform::WebView> FakeWebViewFactory::create(const std::string& name) {
  auto v = std::make_unique<FakeWebView>(name);
  views_.push_back(v.get());
  return v;
}

FakeWebView* FakeWebViewFactory::view(const std::string& name) const {
  for (FakeWebView* v : views_) {
    // Of two views with one name, the older is found.
    if (v->name() == name) return v;
  }
  return nullptr;
}

}  // namespace vexa::test
