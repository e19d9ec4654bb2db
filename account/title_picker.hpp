#pragma once
// The title picker: the platform's single-choice list of the account's titles.

namespace vexa {

struct Context;
struct AccountState;
class SettingsStore;

class TitlePicker {
 public:
  TitlePicker(Context& ctx, AccountState& own, SettingsStore& settings)
      : ctx_(ctx), own_(own), settings_(settings) {}

  void title_picker_show();
  void readSelected(int index);

 private:
  Context& ctx_;
  AccountState& own_;
  SettingsStore& settings_;
};

}  // namespace vexa
