#pragma once
// A viewer in headless Chromium or Firefox (browser_probe.py), driven from the test one command at
// a time while the Qt event loop keeps the client in the test process running.

#include <QProcess>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace vexa::test {

enum class BrowserKind { chromium, firefox };

class Browser {
 public:
  /// Starts the browser; false (with the reason in error()) when it does not come up.
  bool start(BrowserKind kind = BrowserKind::chromium);
  ~Browser();
  /// One command ("open URL", "probe", "get URL", "screenshot PATH") and its answer; an
  /// answer {"error": ...} when none comes within the time.
  nlohmann::json ask(const std::string& command, int timeout_ms = 20000);
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<QProcess> process_;
  std::string error_;
};

/// The median of a list of figures (0 for none).
double median(std::vector<double> values);

}  // namespace vexa::test
