#pragma once
// Script steps carried out on the event loop as the user would: the timed steps of --script and
// the lines of --commands. A dump step writes the --dump file; a quit step ends the client.

#include <QtGlobal>
#include <string>
#include <vector>

#include "app/script.hpp"

class QObject;

namespace vexa::app {

// The steps of the --script file (none when `path` is empty); false, said on standard error,
// when the file cannot be read or a line is wrong.
bool load_script(const std::string& path, ui::Screen& screen, std::vector<ScriptStep>& steps);

class ScriptRunner {
 public:
  ScriptRunner(ui::Screen& screen, std::string dump_path, QObject* loop);

  // Each step at its time, counted from the start; `elapsed_ms` have gone by since.
  void schedule(const std::vector<ScriptStep>& steps, qint64 elapsed_ms) const;
  // One line of the command pipe, its time counted from now; a bad line is said and skipped.
  void schedule_line(const std::string& line) const;

 private:
  void schedule(const ScriptStep& step, qint64 delay_ms) const;
  void run(const ScriptStep& step) const;

  ui::Screen& screen_;
  std::string dump_path_;
  QObject* loop_;
};

}  // namespace vexa::app
