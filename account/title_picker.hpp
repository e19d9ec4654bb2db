#pragma once
// The title picker: the platform's single-choice list of the account's titles.

namespace vexa {

struct Context;
class SettingsStore;

class TitlePicker {
 public:
  TitlePicker(Context& ctx, SettingsStore& settings) : ctx_(ctx), settings_(settings) {}

  void title_picker_show();
  void readSelected(int index);

 private:
  Context& ctx_;
  SettingsStore& settings_;
};

}  // namespace vexa
