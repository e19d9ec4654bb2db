#pragma once
// Broadcast: publish and stop, adaptive send control, capacity check, transcoder, self-monitor: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct BroadcastState {
};

}  // namespace vexa
