#pragma once
// What the libraries say (Qt and its web engine, GLib, PulseAudio, the web engine's own
// processes) goes to a debug log, so that the terminal shows the client's own lines only:
// $VEXA_LIBRARY_LOG, else $XDG_STATE_HOME/vexa-encoder/library.log (~/.local/state/... when
// XDG_STATE_HOME is unset), begun anew at each start and readable by the user only.
// VEXA_LIBRARY_LOG=- leaves everything on the terminal.

#include <string>

namespace vexa::app {

// Where the debug log goes for this environment; empty for the terminal.
std::string library_log_path();

// From here on standard error (descriptor 2 and the C stream stderr, which the libraries and the
// child processes write to) is the log, and terminal(), which the client's own lines use, stays
// on the terminal. Qt's and GLib's messages go to the log. False, and nothing changed, when the log
// cannot be opened.
bool send_library_output_to_log(const std::string& path);

}  // namespace vexa::app
