#pragma once
// Capture and quality: capture configuration, presets and settings window, line speed test: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct CaptureState {
};

}  // namespace vexa
