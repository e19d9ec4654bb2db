#pragma once
// The password of --password-stdin: the first line of standard input, not echoed when it is a
// terminal.

#include "app/typed_sign_in.hpp"

namespace vexa::app {

// Puts the password into `sign_in`; false (said on standard error) when there is none.
bool read_password_from_stdin(TypedSignIn& sign_in);

}  // namespace vexa::app
