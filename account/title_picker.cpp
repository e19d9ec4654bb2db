#include "account/title_picker.hpp"

#include "core/context.hpp"
#include "core/list_position.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "platform/desktop.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void TitlePicker::title_picker_show() {
  auto& state = ctx_.state;
  if (!state.publishName_list_enabled || !ctx_.svc.list_dialog) return;

  // The stored stream name, or failing that the title shown, picks the row; the last match wins.
  int selected = 0;
  const auto stored = settings_.get_text(settings_key::publishName_list_data);
  const double announced = text_number(state.num_lives);
  if (stored && announced > 0) {
    const std::string& shown = ctx_.screen[el::publishName_list_text].text();
    for (std::size_t i = 0; i < state.live_list.size() && static_cast<double>(i) < announced; ++i) {
      const TitleItem& item = state.live_list[i];
      if (item.s_name == *stored || item.l_title == shown) selected = static_cast<int>(i);
    }
  }
  ctx_.svc.list_dialog->show("タイトル名(LIVE対応分)", state.publishName_list_array, selected,
                             "Close", [this](int index) {
                               if (index >= 0) readSelected(index);
                             });
}

void TitlePicker::readSelected(int index) {
  auto& state = ctx_.state;
  if (index < 0 || static_cast<std::size_t>(index) >= state.publishName_list_array.size()) return;
  const std::string label = state.publishName_list_array[static_cast<std::size_t>(index)];
  ctx_.screen[el::publishName_list_text].set_text(label);
  own_.publishName_list_selectedIndex = index;

  // An "MP4:" label matches no title; connecting stores the chosen title again.
  auto& settings = settings_;
  for (const TitleItem& item : state.live_list) {
    if (item.l_title != label) continue;
    if (!state.app64) settings.set(settings_key::publishName_list_data, item.s_name);
    break;
  }
  const platform::FlushResult result = settings.flush_quietly();
  if (!result.ok) ctx_.screen[el::prompt].set_text("書き込みエラー(" + result.status + ")");
}

}  // namespace vexa
