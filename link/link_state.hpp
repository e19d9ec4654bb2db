#pragma once
// Server link: media-server names, probe, connection, teardown and reconnect: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <string>

#include "core/values.hpp"

namespace vexa {

struct LinkState {
  std::string conectionid;         // handed to callSuccess by the media server
  bool connectGPS_cansel = false;  // the user refused the position permission
};

}  // namespace vexa
