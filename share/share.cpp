/*
 * Attaches the share window's nine buttons to the methods of the ShareWindow held in this object,
 * using a local table of names and handlers.
 */
#include "share/share.hpp"

#include <functional>
#include <string>
#include <utility>

#include "core/app.hpp"

namespace vexa {

// The handlers capture this object's address, so it must neither move nor be destroyed while the
// screen can still call them.
void ShareBehaviours::wire() {
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"subwindow_close", [this] { window.mail_and_copyclose(); }},
      {"clipcopy_bt", [this] { window.clipcopy(); }},
      {"mailto_bt", [this] { window.mailto(); }},
      {"sms_bt", [this] { window.sms(); }},
      {"line_bt", [this] { window.line(); }},
      {"facebook_bt", [this] { window.facebook(); }},
      {"twittet_bt", [this] { window.twittet(); }},
      {"broadcaster_url_bt", [this] { window.broadcaster_url_bt_function(); }},
      {"player_url_bt", [this] { window.player_url_bt_function(); }},
  };
  // The init-capture copies the function into the screen's handler. A reference to the table entry
  // would dangle, since the table is gone when wire() returns.
  for (const auto& [name, handler] : buttons) {
    app.screen.on(std::string("mail_and_copy_window/") + name, ui::EventType::click,
                  [handler = handler](const ui::UiEvent&) { handler(); });
  }
}

}  // namespace vexa
