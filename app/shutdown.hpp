#pragma once
// The client's way out once the event loop has ended: settings not flushed yet are committed,
// the screen saver is released and the screen model's state goes to the --dump file.

#include <string>

#include "app/client_services.hpp"
#include "session/app.hpp"

namespace vexa::app {

// The exit code: the loop's `rc`, or 1 when it was 0 and the dump could not be written.
int shut_down(App& app, ClientServices& services, ui::Screen& screen, const std::string& dump_path,
              int rc);

}  // namespace vexa::app
