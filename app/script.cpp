/*
 * Turns script text into a time-ordered list of steps and later delivers each step to the screen
 * as user input. Parsing checks a line completely, down to looking its element up on the screen,
 * and gives up at the first bad one, so a caller gets the whole script or an error without steps.
 * Steps carry the element's path and not a pointer, so delivery resolves the path again at the
 * time the step runs.
 */
#include "app/script.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ui/input.hpp"

namespace vexa::app {

namespace {

// std::stod stops at the first character it cannot use and also accepts "inf" and "nan", so both
// are ruled out afterwards: "1.5s" uses 3 of 4 characters and fails. `out` may already be
// overwritten when this returns false.
bool parse_number(const std::string& s, double& out) {
  if (s.empty()) return false;
  std::size_t used = 0;
  try {
    out = std::stod(s, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == s.size() && std::isfinite(out);
}

struct PointerName {
  const char* name;
  ui::EventType type;
};
constexpr PointerName pointer_names[] = {
    {"click", ui::EventType::click}, {"double_click", ui::EventType::double_click},
    {"over", ui::EventType::over},   {"out", ui::EventType::out},
    {"down", ui::EventType::down},   {"up", ui::EventType::up},
    {"move", ui::EventType::move}};

}  // namespace

ScriptParse parse_script(const std::string& text, ui::Screen& screen) {
  ScriptParse result;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Drops the steps gathered so far, so an error never comes with a partial script. `number` is
  // captured by reference and names the line being read.
  auto fail = [&](const std::string& why) {
    result.steps.clear();
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (std::getline(in, line)) {
    ++number;
    // With CRLF line ends the '\r' stays on the line; it would make a blank line look like a bad
    // time and end up in typed text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string when, event;
    words >> when >> event;
    ScriptStep step;
    step.line = number;
    double seconds = 0;
    if (!parse_number(when, seconds) || seconds < 0) return fail("bad time \"" + when + "\"");
    step.at_ms = seconds * 1000;
    // These two need no element, so the line is finished here and further words on it are ignored.
    if (event == "quit" || event == "dump") {
      step.action = event == "quit" ? ScriptStep::Action::quit : ScriptStep::Action::dump;
      result.steps.push_back(step);
      continue;
    }
    words >> step.path;
    // An empty event leaves the path empty too, so one test covers both: "3" reports no event, "3
    // click" reports no element for click.
    if (step.path.empty()) return fail(event.empty() ? "no event" : "no element for " + event);
    ui::Element* element = screen.find(step.path);
    if (!element) return fail("no element \"" + step.path + "\" in the layout");
    const auto* pointer = std::find_if(std::begin(pointer_names), std::end(pointer_names),
                                       [&](const PointerName& p) { return event == p.name; });
    if (pointer != std::end(pointer_names)) {
      step.action = ScriptStep::Action::pointer;
      step.pointer = pointer->type;
      std::string x, y;
      // X without Y leaves `y` empty, which parse_number() rejects; leaving out both keeps the
      // step's 0 0.
      if (words >> x) {
        words >> y;
        if (!parse_number(x, step.x) || !parse_number(y, step.y))
          return fail(event + " wants X and Y or nothing");
      }
    } else if (event == "change") {
      std::string value;
      words >> value;
      if (!parse_number(value, step.number)) return fail("change wants a list position or a value");
      step.action = ScriptStep::Action::change;
    } else if (event == "text") {
      if (element->kind() != ui::ElementKind::text_input)
        return fail("\"" + step.path + "\" is not a text input");
      std::string rest;
      std::getline(words, rest);
      // Only the separating space goes, so further spaces are typed: two spaces before "hi" give "
      // hi".
      if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
      step.text = rest;
      step.action = ScriptStep::Action::text;
    } else {
      return fail("unknown event \"" + event + "\"");
    }
    result.steps.push_back(step);
  }
  std::stable_sort(result.steps.begin(), result.steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.at_ms < b.at_ms; });
  return result;
}

// A click goes through its own call, which takes no position, so X and Y on a click line have no
// effect.
bool perform(const ScriptStep& step, ui::Screen& screen) {
  switch (step.action) {
    case ScriptStep::Action::pointer:
      if (step.pointer == ui::EventType::click) return ui::user_click(screen, step.path);
      return ui::user_pointer(screen, step.path, step.pointer, step.x, step.y);
    case ScriptStep::Action::change: {
      ui::Element* e = screen.find(step.path);
      // The parser accepts a number for an element of whatever kind, so the kind is settled here:
      // a slider takes the value as it is, while anything else gets a whole position, 1.9 becoming
      // 1.
      if (e && e->kind() == ui::ElementKind::slider)
        return ui::user_slide(screen, step.path, step.number);
      return ui::user_choose(screen, step.path, static_cast<int>(step.number));
    }
    case ScriptStep::Action::text:
      return ui::user_type(screen, step.path, step.text);
    case ScriptStep::Action::dump:
    case ScriptStep::Action::quit:
      return true;
  }
  return false;
}

}  // namespace vexa::app
