#pragma once
#include <string>
#include <string_view>

namespace vexa::ui {

// The text a reader sees in an HTML text field: tags dropped, "<br>" a line break, the five
// predefined entities and numeric references decoded. Anything else passes as is.
std::string html_to_plain(std::string_view html);

}  // namespace vexa::ui
