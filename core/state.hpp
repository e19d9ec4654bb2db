#pragma once
// The one application state every behaviour reads and writes: each subsystem owns its fields in
// its own header, and this struct joins them so that every field is reached as state.NAME.

#include "core/account_state.hpp"
#include "core/assist_state.hpp"
#include "core/broadcast_state.hpp"
#include "core/capture_state.hpp"
#include "core/core_state.hpp"
#include "core/link_state.hpp"
#include "core/share_state.hpp"
#include "core/views_state.hpp"

namespace vexa {

struct State : CoreState,
               AccountState,
               LinkState,
               CaptureState,
               BroadcastState,
               AssistState,
               ViewsState,
               ShareState {};

}  // namespace vexa
