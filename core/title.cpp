/*
 * Combines the title field's text with the list entry at the selected index.
 */
#include "core/title.hpp"

#include <cmath>

#include "core/context.hpp"
#include "ui/element_names.hpp"

namespace vexa {

BroadcastTitle broadcast_title(const Context& ctx) {
  const auto& st = ctx.state;
  BroadcastTitle title;
  title.text = ctx.screen[el::publishName_list_text].text();
  const double index = st.app64 ? ctx.screen[el::publishName_list].selected_index()
                                : st.publishName_list_selectedIndex;
  // The negated comparison also rejects NaN, which would pass a plain `index < 0`; with three
  // titles, 1.5 and 3 are refused too, before the cast.
  if (!(index >= 0) || index != std::floor(index) ||
      index >= static_cast<double>(st.live_list.size()))
    return title;
  const TitleItem& item = st.live_list[static_cast<std::size_t>(index)];
  title.s_name = item.s_name;
  title.is_live_mp4 = item.is_live_mp4;
  return title;
}

}  // namespace vexa
