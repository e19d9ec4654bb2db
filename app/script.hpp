#pragma once
// Timed user input for the screen model. One step per line, times in seconds from the start:
//   SECONDS click|double_click|over|out|down|up|move ELEMENT [X Y]  (X Y: pointer position in
//                                              the element's own units; 0 0 when left out)
//   SECONDS change ELEMENT POSITION-OR-VALUE   (list position, radio 0/1, slider value)
//   SECONDS text ELEMENT TEXT...               (the rest of the line, typed into an input)
//   SECONDS dump                               (the screen model's state to the --dump file now)
//   SECONDS quit
// Blank lines and lines starting with '#' are skipped.

#include <string>
#include <vector>

#include "ui/screen.hpp"

namespace vexa::app {

struct ScriptStep {
  enum class Action { pointer, change, text, dump, quit };
  double at_ms = 0;
  Action action = Action::quit;
  ui::EventType pointer = ui::EventType::click;
  std::string path;
  double number = 0;    // change
  double x = 0, y = 0;  // pointer position
  std::string text;     // text
  int line = 0;
};

struct ScriptParse {
  std::vector<ScriptStep> steps;  // sorted by time, file order among equal times
  std::string error;              // "line N: ..." on the first bad line; steps then empty
};

// Checks every element against the screen so that a typo fails before the client starts.
ScriptParse parse_script(const std::string& text, ui::Screen& screen);

// Delivers one step as the user would; false when the element could not be reached. A dump or
// quit step is the caller's to carry out (true here).
bool perform(const ScriptStep& step, ui::Screen& screen);

}  // namespace vexa::app
