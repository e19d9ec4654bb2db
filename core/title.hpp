#pragma once
// The title chosen for broadcasting, as the broadcast reads it at each start and stop.

#include <string>

namespace vexa {

struct Context;

struct BroadcastTitle {
  std::string text;         // what the title field shows
  std::string s_name;       // stream name, never with "_flv"
  std::string is_live_mp4;  // "true" for a title converted by the transcoder
};

// By `publishName_list_selectedIndex`, or by the drop-down's selection in the `app64` variant.
// An index outside the title list gives empty name and flag (the field's text is kept).
BroadcastTitle broadcast_title(const Context& ctx);

// The MP4 flag of a title: true unless its `is_live_mp4` text is "false".
inline bool is_mp4(const BroadcastTitle& title) { return title.is_live_mp4 != "false"; }

}  // namespace vexa
