/*
 * Reads one line from standard input, with echo off on a terminal, and moves it into the sign-in
 * only when it is not empty.
 */
#include "app/password_input.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/terminal.hpp"

namespace vexa::app {

namespace {

std::optional<std::string> read_line_quietly() {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    // Clears ECHO alone, so line editing and Ctrl+C work as before.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  auto password = read_password_line(std::cin);
  // Comes before the caller's check, so echo returns even when no password was read.
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return password;
}

}  // namespace

bool read_password_from_stdin(TypedSignIn& sign_in) {
  auto password = read_line_quietly();
  if (!password || password->empty()) {
    std::fputs("vexa-encoder: --password-stdin: no password on standard input\n", terminal());
    return false;
  }
  sign_in.password = std::move(*password);
  return true;
}

}  // namespace vexa::app
