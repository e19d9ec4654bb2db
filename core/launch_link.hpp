#pragma once
// The launch link "vexaencoder://" + items joined by "&"; two items are read.

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

struct LaunchLinkItems {
  std::optional<std::string> tokench;  // remote-assist channel index
  std::optional<std::string> sname;    // web-server address
  bool operator==(const LaunchLinkItems&) const = default;
};

// None for a link the client ignores: no "tokench=" after the first character, or not of the
// client's scheme. Values are taken as they stand; on Android the tail from "://param" is cut.
std::optional<LaunchLinkItems> parse_launch_link(std::string_view link, bool android);

}  // namespace vexa
