#pragma once
// What the viewer page loads from the devserver itself: its own script (built in) and the
// players installed from npm with a pinned lock file (scripts/install-deps.sh), never a CDN.

#include <optional>
#include <string>
#include <string_view>

namespace devserver::viewer {

/// The page's script (viewer_page.js).
std::string_view viewer_page_script();

/// A player's script by its served name ("mpegts.js", "hls.js") from the folder npm
/// installed into; none for any other name or a file that is not there. Read once, then kept.
std::optional<std::string> player_script(const std::string& players_dir, std::string_view name);

}  // namespace devserver::viewer
