#pragma once
// The platform class read from the operating-system description: plain substring tests, the
// first rule that matches wins.

#include <string>
#include <string_view>

namespace vexa {

// "iOS", "Android" or "PC". A desktop build is "PC" even though its description says "Linux".
std::string classify_os(std::string_view description, bool desktop);
// "HIGHT" or "LOW" (the device models known to be slow).
std::string classify_power(std::string_view description);

}  // namespace vexa
