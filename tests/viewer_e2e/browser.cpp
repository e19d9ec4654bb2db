/*
 * Runs the Python browser probe as a child process and talks to it in lines: a command goes to its
 * standard input and one line of JSON comes back on its standard output. start() has to succeed
 * before commands are sent, and the destructor asks the probe to quit.
 */
#include "tests/viewer_e2e/browser.hpp"

#include <algorithm>

#include "tests/broadcast_e2e/devserver_process.hpp"

namespace vexa::test {

bool Browser::start(BrowserKind kind) {
  const bool firefox = kind == BrowserKind::firefox;
  process_ = std::make_unique<QProcess>();
  // Standard error stays out of the stream that ask() parses as JSON, and is read apart for the
  // message below.
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  // Debian's Python, which has Debian's Selenium (python3-selenium).
  process_->start("/usr/bin/python3", {VEXA_BROWSER_PROBE, firefox ? "firefox" : "chromium"});
  if (!process_->waitForStarted(5000)) {
    error_ = "python3 did not start";
    return false;
  }
  // An empty command writes nothing: this waits for the line the probe prints by itself once its
  // browser is up.
  const nlohmann::json ready = ask("", 60000);
  if (!ready.value("ready", false)) {
    error_ = std::string(firefox ? "Firefox" : "Chromium") + " did not start: " + ready.dump() +
             " " + process_->readAllStandardError().toStdString();
    return false;
  }
  return true;
}

Browser::~Browser() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  process_->write("quit\n");
  // The probe ends its browser within about 15 s (kills it past that); killing the probe first
  // would leave the browser running.
  if (!process_->waitForFinished(20000)) process_->kill();
}

nlohmann::json Browser::ask(const std::string& command, int timeout_ms) {
  if (!command.empty()) process_->write((command + "\n").c_str());
  // A probe that exits ends the wait early. The second canReadLine() then tells a last line it
  // left behind from no answer at all.
  const bool answered =
      wait_for([&] { return process_->canReadLine() || process_->state() == QProcess::NotRunning; },
               timeout_ms) &&
      process_->canReadLine();
  if (!answered) return {{"error", "no answer to " + command.substr(0, 40)}};
  const std::string line = process_->readLine().toStdString();
  // With exceptions turned off, a bad line gives a discarded value, which becomes an error answer.
  auto value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded()) return {{"error", "not JSON: " + line}};
  return value;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // The list is a sorted copy: {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace vexa::test
