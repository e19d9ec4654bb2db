#pragma once
// The sign-in given on the command line: typed into the login window and sent with its button,
// as a user would.

#include <istream>
#include <optional>
#include <string>

#include "ui/screen.hpp"

namespace vexa::app {

struct TypedSignIn {
  std::string server;
  std::string user;
  std::string password;
};

// Shows the login window, fills its three inputs and presses the login button; false when the
// button cannot be reached.
bool press_sign_in(ui::Screen& screen, const TypedSignIn& sign_in);

// The first line of `in` without its line end; none when the input ends before any character.
std::optional<std::string> read_password_line(std::istream& in);

}  // namespace vexa::app
