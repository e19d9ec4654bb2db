#pragma once
// What the command line has the client do by itself, each as the user would do it.

#include <string>

#include "app/typed_sign_in.hpp"
#include "session/app.hpp"

class QObject;

namespace vexa::app {

// --connect: the connect button pressed once, on a later turn, when the signed-in screen shows
// it after the probe has found the server.
void press_connect_once_found(App& app, ui::Screen& screen, QObject* loop);

// --password-stdin: the typed sign-in takes the place of restoring the saved one.
void sign_in_as_typed(App& app, ui::Screen& screen, const TypedSignIn& typed);

// --broadcast --title: the title with this stream name chosen as the title picker would; false
// when the account has none of that name.
bool choose_title(App& app, const std::string& s_name);

}  // namespace vexa::app
