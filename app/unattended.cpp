/*
 * Scripts the client's start from the command line: two functions hook callbacks that act when the
 * probe or the login gets that far, and the third picks a title at once.
 */
#include "app/unattended.hpp"

#include <QTimer>
#include <cstdio>

#include "ui/input.hpp"

#include "app/terminal.hpp"

namespace vexa::app {

void press_connect_once_found(App& app, ui::Screen& screen, QObject* loop) {
  app.link.probe.on_found = [loop, &screen, pressed = false]() mutable {
    // The flag lives in the stored callback, so a server found again presses nothing.
    if (pressed) return;
    pressed = true;
    QTimer::singleShot(0, loop, [&screen] {
      if (!ui::user_click(screen, "connectButton_mc")) {
        std::fputs("vexa-encoder: the connect button is not reachable\n", terminal());
      }
    });
  };
}

// The callback holds typed by reference, so typed must outlive the sign-in.
void sign_in_as_typed(App& app, ui::Screen& screen, const TypedSignIn& typed) {
  app.account.login.sign_in_instead_with([&app, &screen, &typed] {
    app.account.login.restore_broadcast_mode();
    if (!press_sign_in(screen, typed))
      std::fputs("vexa-encoder: the login button is not reachable\n", terminal());
  });
}

bool choose_title(App& app, const std::string& s_name) {
  const auto& names = app.state.publishName_list_data_array;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With duplicate names the first wins.
    if (names[i] != s_name) continue;
    app.account.title_picker.readSelected(static_cast<int>(i));
    return true;
  }
  return false;
}

}  // namespace vexa::app
