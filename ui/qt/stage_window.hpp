#pragma once
// The client's one window: the stage filling it, the title and the icon.

#include <QWidget>
#include <functional>

#include "ui/qt/stage.hpp"

namespace vexa::stage {

class StageWindow : public QWidget {
 public:
  explicit StageWindow(ui::Screen& screen);
  Stage& stage() { return *stage_; }

  // Heard when the user closes the window, before it goes (the client then ends).
  std::function<void()> on_close;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Stage* stage_;
};

// The application icon: the theme's "vexa-encoder" where installed, else the same picture drawn.
QIcon application_icon();

}  // namespace vexa::stage
