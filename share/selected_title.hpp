#pragma once
// The title chosen for broadcasting, as the share links need it: its label (shown text,
// "MP4:" first for an MP4 title) and its plain stream name (never with "_flv").

#include <string>

namespace vexa {

struct Context;

struct SelectedTitle {
  std::string label;
  std::string stream_name;
};

// By `publishName_list_selectedIndex`, or by the drop-down's selection in the `app64` variant.
// No titles (or an index outside the list) gives empty texts.
SelectedTitle selected_title(const Context& ctx);

}  // namespace vexa
