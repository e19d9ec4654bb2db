#pragma once
// The controller's installation settings: install.json beside the settings record, the media
// ports of --rtmp-ports and --rtmps-port over it, the position source both choose, and the
// private CA file every TLS connection trusts beside the system's.

#include "app/client_services.hpp"
#include "app/options.hpp"
#include "session/app.hpp"

namespace vexa::app {

// A file that is there but unusable is said on standard error and its defaults are used.
void apply_installation(App& app, ClientServices& services, const Options& options);

}  // namespace vexa::app
