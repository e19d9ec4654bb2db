#pragma once
// Video views: the three panels and the two full-screen modes: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct ViewsState {
};

}  // namespace vexa
