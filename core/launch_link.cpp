/*
 * Finds the scheme anywhere in the text, splits what follows at each "&" and keeps the values of
 * the two known keys. Other pieces are skipped, and a repeated key keeps its last value.
 */
#include "core/launch_link.hpp"

namespace vexa {

std::optional<LaunchLinkItems> parse_launch_link(std::string_view link, bool android) {
  constexpr std::string_view scheme = "vexaencoder://";
  constexpr std::string_view tokench = "tokench=";
  constexpr std::string_view sname = "sname=";

  const auto tokench_at = link.find(tokench);
  if (tokench_at == std::string_view::npos || tokench_at == 0) return std::nullopt;
  const auto scheme_at = link.find(scheme);
  if (scheme_at == std::string_view::npos) return std::nullopt;
  std::string_view text = link.substr(scheme_at + scheme.size());
  // Without the tail, find gives npos and the whole text stays.
  if (android) text = text.substr(0, text.find("://param"));

  LaunchLinkItems items;
  while (true) {
    const auto end = text.find('&');
    const std::string_view piece = text.substr(0, end);
    if (piece.starts_with(tokench)) {
      items.tokench = std::string(piece.substr(tokench.size()));
    } else if (piece.starts_with(sname)) {
      items.sname = std::string(piece.substr(sname.size()));
    }
    // The last piece must leave here: npos + 1 wraps to 0, and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace vexa
