/*
 * Hooks the stage's paint callback and, at the first paint with the login window visible, prints
 * the age of the process and unhooks itself. The age is the time since boot less the kernel's
 * start time for the process, which is counted from boot too.
 */
#include "app/drawn_report.hpp"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/terminal.hpp"

namespace vexa::app {

namespace {

// Milliseconds since this process started, from the kernel's start time.
long long ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may itself hold spaces or ")", so fields are counted from
  // the last one.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The text left begins at field 3; field 22 is the start in clock ticks: at 100 a second, 12345
  // is 123.45 s after boot.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) {
      timespec now{};
      ::clock_gettime(CLOCK_BOOTTIME, &now);
      const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
      const double started_s = std::stod(field) / ticks;
      return static_cast<long long>(
          (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started_s) * 1000);
    }
  }
  return -1;
}

}  // namespace

void report_login_window_drawn(stage::Stage& stage, ui::Screen& screen) {
  // The login window counts as drawn when a paint happens while it shows.
  stage.on_canvas_painted = [&stage, &screen] {
    if (!screen["window_fast"].visible()) return;
    std::fprintf(terminal(), "drawn: login window %lld ms after process start\n",
                 ms_since_process_start());
    std::fflush(terminal());
    stage.on_canvas_painted = nullptr;
  };
}

}  // namespace vexa::app
