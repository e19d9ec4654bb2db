/*
 * Listens to the screen's element changes and prints the status line's or the error box's text
 * when it differs from the last one seen.
 */
#include "app/headless_printer.hpp"

namespace vexa::app {

HeadlessPrinter::HeadlessPrinter(ui::Screen& screen, std::FILE* out)
    : out_(out), prompt_(&screen["prompt"]), error_(&screen["error_msg/msg_text"]) {
  // The texts present at the start count as seen, so they are not printed until they change.
  last_prompt_ = prompt_->disclosed_text();
  last_error_ = error_->disclosed_text();
  // The listener holds this pointer, so the printer must stay alive while the screen can report
  // changes.
  screen.add_change_listener([this](const ui::Element& e) { changed(e); });
}

std::string HeadlessPrinter::one_line(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\r\n" pair counts as one break, so it prints a single "\n"; a lone "\r" prints the same.
    if (text[i] == '\r') {
      out += "\\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

void HeadlessPrinter::changed(const ui::Element& e) {
  std::string* last = nullptr;
  const char* label = nullptr;
  if (&e == prompt_) {
    last = &last_prompt_;
    label = "prompt";
  } else if (&e == error_) {
    last = &last_error_;
    label = "error";
  } else {
    return;
  }
  std::string shown = e.disclosed_text();
  if (shown == *last) return;
  *last = shown;
  std::fprintf(out_, "%s: %s\n", label, one_line(shown).c_str());
  std::fflush(out_);
}

}  // namespace vexa::app
