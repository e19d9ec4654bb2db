#include "account/title_picker.hpp"

#include "account/list_position.hpp"
#include "account/settings_keys.hpp"
#include "core/app.hpp"
#include "platform/desktop.hpp"

namespace vexa {

void TitlePicker::wire() {
  for (const char* path : {"publishName_list_text", "publishName_droplist_mc"}) {
    app_.screen.on(path, ui::EventType::click, [this](const ui::UiEvent&) { title_picker_show(); });
  }
}

void TitlePicker::title_picker_show() {
  auto& state = app_.state;
  if (!state.publishName_list_enabled || !app_.svc.list_dialog) return;

  // The stored stream name, or failing that the title shown, picks the row; the last match wins.
  int selected = 0;
  const auto stored = app_.account.settings.get_text(settings_key::publishName_list_data);
  const double announced = text_number(state.num_lives);
  if (stored && announced > 0) {
    const std::string& shown = app_.screen["publishName_list_text"].text();
    for (std::size_t i = 0; i < state.live_list.size() && static_cast<double>(i) < announced; ++i) {
      const TitleItem& item = state.live_list[i];
      if (item.s_name == *stored || item.l_title == shown) selected = static_cast<int>(i);
    }
  }
  app_.svc.list_dialog->show("タイトル名(LIVE対応分)", state.publishName_list_array, selected,
                             "Close", [this](int index) {
                               if (index >= 0) readSelected(index);
                             });
}

void TitlePicker::readSelected(int index) {
  auto& state = app_.state;
  if (index < 0 || static_cast<std::size_t>(index) >= state.publishName_list_array.size()) return;
  const std::string label = state.publishName_list_array[static_cast<std::size_t>(index)];
  app_.screen["publishName_list_text"].set_text(label);
  state.publishName_list_selectedIndex = index;

  // An "MP4:" label matches no title; connecting stores the chosen title again.
  auto& settings = app_.account.settings;
  for (const TitleItem& item : state.live_list) {
    if (item.l_title != label) continue;
    if (!state.app64) settings.set(settings_key::publishName_list_data, item.s_name);
    break;
  }
  const platform::FlushResult result = settings.flush_quietly();
  if (!result.ok) app_.screen["prompt"].set_text("書き込みエラー(" + result.status + ")");
}

}  // namespace vexa
