#include "core/status_line.hpp"

#include "core/context.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void show_prompt(Context& ctx, std::string_view text) {
  auto& prompt = ctx.screen[el::prompt];
  prompt.set_text(text);
  prompt.set_format(ctx.state.tf4);
}

void show_prompt_html(Context& ctx, std::string_view html) {
  auto& prompt = ctx.screen[el::prompt];
  prompt.set_html_text(html);
  prompt.set_format(ctx.state.tf4);
}

std::string prompt_text(const Context& ctx) {
  // Read back as shown: the HTML success message of the probe reads with a line break.
  return ctx.screen[el::prompt].shown_text();
}

}  // namespace vexa
