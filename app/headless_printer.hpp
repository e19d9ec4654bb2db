#pragma once
// Headless output: every text the status line `prompt` and the error box's `msg_text` show, one
// line each ("prompt: TEXT", "error: TEXT"), printed on every change and flushed at once. A line
// break inside a text prints as "\n".

#include <cstdio>
#include <string>

#include "ui/screen.hpp"

namespace vexa::app {

class HeadlessPrinter {
 public:
  HeadlessPrinter(ui::Screen& screen, std::FILE* out);
  static std::string one_line(const std::string& text);

 private:
  void changed(const ui::Element& e);

  std::FILE* out_;
  const ui::Element* prompt_;
  const ui::Element* error_;
  std::string last_prompt_;
  std::string last_error_;
};

}  // namespace vexa::app
