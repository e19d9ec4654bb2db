#include "core/status_line.hpp"

#include "core/app.hpp"

namespace vexa {

void show_prompt(App& app, std::string_view text) {
  auto& prompt = app.screen["prompt"];
  prompt.set_text(text);
  prompt.set_format(app.state.tf4);
}

void show_prompt_html(App& app, std::string_view html) {
  auto& prompt = app.screen["prompt"];
  prompt.set_html_text(html);
  prompt.set_format(app.state.tf4);
}

std::string prompt_text(const App& app) {
  // Read back as shown: the HTML success message of the probe reads with a line break.
  return app.screen["prompt"].shown_text();
}

}  // namespace vexa
