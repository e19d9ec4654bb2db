/*
 * Turns script text into single-shot timers on the event loop and carries each step out when its
 * timer fires. File steps and pipe lines share the same parser and the same private schedule and
 * run. A step that fails is reported and the later ones still run.
 */
#include "app/script_runner.hpp"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/file_text.hpp"
#include "app/terminal.hpp"
#include "ui/dump.hpp"

namespace vexa::app {

bool load_script(const std::string& path, ui::Screen& screen, std::vector<ScriptStep>& steps) {
  if (path.empty()) return true;
  std::string text;
  if (!read_file_text(path, text)) {
    std::fprintf(terminal(), "vexa-encoder: cannot read script %s\n", path.c_str());
    return false;
  }
  auto parsed = parse_script(text, screen);
  if (!parsed.error.empty()) {
    std::fprintf(terminal(), "vexa-encoder: %s: %s\n", path.c_str(), parsed.error.c_str());
    return false;
  }
  // Reached only after a full parse, so on failure the caller's steps stay untouched.
  steps = std::move(parsed.steps);
  return true;
}

ScriptRunner::ScriptRunner(ui::Screen& screen, std::string dump_path, QObject* loop)
    : screen_(screen), dump_path_(std::move(dump_path)), loop_(loop) {}

void ScriptRunner::schedule(const std::vector<ScriptStep>& steps, qint64 elapsed_ms) const {
  // With 150 ms gone, a step at 2000 ms waits 1850; one at 100 ms gets -50, which is raised to 0
  // and runs at once.
  for (const auto& step : steps) schedule(step, static_cast<qint64>(step.at_ms) - elapsed_ms);
}

void ScriptRunner::schedule_line(const std::string& line) const {
  auto parsed = parse_script(line, screen_);
  if (!parsed.error.empty()) {
    std::fprintf(terminal(), "vexa-encoder: --commands: %s\n", parsed.error.c_str());
    return;
  }
  schedule(parsed.steps, 0);
}

void ScriptRunner::schedule(const ScriptStep& step, qint64 delay_ms) const {
  // The step is copied because its vector may be gone when the timer fires; the runner is not, so
  // it must outlive its pending timers.
  QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, delay_ms)), loop_,
                     [this, step] { run(step); });
}

void ScriptRunner::run(const ScriptStep& step) const {
  if (step.action == ScriptStep::Action::quit) {
    QCoreApplication::quit();
  } else if (step.action == ScriptStep::Action::dump) {
    // A dump step without a --dump path is reported like a failed write.
    if (dump_path_.empty() || !replace_file_text(dump_path_, ui::dump_screen_json(screen_))) {
      std::fprintf(terminal(), "vexa-encoder: script line %d: cannot write the dump\n", step.line);
    }
  } else if (!perform(step, screen_)) {
    std::fprintf(terminal(), "vexa-encoder: script line %d: %s is not reachable\n", step.line,
                 step.path.c_str());
  }
}

}  // namespace vexa::app
