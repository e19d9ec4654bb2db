#pragma once
// Remote assistance: shared-object channels, commands, instructor controls, return video, position map: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct AssistState {
};

}  // namespace vexa
