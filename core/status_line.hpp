#pragma once
// The status line `prompt`: one message at a time, shown in tf4. Its text is also read back.

#include <string>
#include <string_view>

namespace vexa {

struct Context;

void show_prompt(Context& ctx, std::string_view text);       // plain text
void show_prompt_html(Context& ctx, std::string_view html);  // only where the document sets HTML
std::string prompt_text(const Context& ctx);

}  // namespace vexa
