/*
 * Signs in through the login window's own inputs and button, with a password that can be read from
 * a stream first.
 */
#include "app/typed_sign_in.hpp"

#include "ui/input.hpp"

namespace vexa::app {

bool press_sign_in(ui::Screen& screen, const TypedSignIn& sign_in) {
  auto& window = screen["window_fast"];
  window.set_visible(true);
  window["server_url"].set_text(sign_in.server);
  window["userId"].set_text(sign_in.user);
  window["Passwordtext"].set_text(sign_in.password);
  return ui::user_click(screen, "window_fast/webconnec_mc");
}

std::optional<std::string> read_password_line(std::istream& in) {
  std::string line;
  // An empty first line is an empty password, not a missing one: only an input without a single
  // character gives none.
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vexa::app
