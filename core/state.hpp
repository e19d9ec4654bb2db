#pragma once
// The one application state every behaviour reads and writes: each subsystem owns its fields in
// its own header, and this struct joins them so that every field is reached as state.NAME.

#include "account/account_state.hpp"
#include "assist/assist_state.hpp"
#include "broadcast/broadcast_state.hpp"
#include "capture/capture_state.hpp"
#include "core/core_state.hpp"
#include "link/link_state.hpp"
#include "share/share_state.hpp"
#include "views/views_state.hpp"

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
