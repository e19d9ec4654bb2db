#pragma once
// The title picker: the platform's single-choice list of the account's titles.

namespace vexa {

class App;

class TitlePicker {
 public:
  explicit TitlePicker(App& app) : app_(app) {}

  // Attaches the chosen-title field and the button beside it (start-up).
  void wire();

  void title_picker_show();
  void readSelected(int index);

 private:
  App& app_;
};

}  // namespace vexa
