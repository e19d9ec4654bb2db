#pragma once
// The controller's installation settings: install.json beside the settings record, the media
// ports of --rtmp-ports over it, and the position source both choose.

#include "app/client_services.hpp"
#include "app/options.hpp"
#include "session/app.hpp"

namespace vexa::app {

// A file that is there but unusable is said on standard error and its defaults are used.
void apply_installation(App& app, ClientServices& services, const Options& options);

}  // namespace vexa::app
