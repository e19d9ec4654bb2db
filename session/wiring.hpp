#pragma once
// Every handler of a screen control, attached once when the client is built.

namespace vexa {

class App;

void attach_screen_handlers(App& app);

}  // namespace vexa
