#pragma once
// The application state: each subsystem's fields in a struct of its own header, joined here so
// that every field is read as state.NAME. Behaviours read the whole through Context's const
// view; the composition root hands each its own folder's struct to write (session/ writes the
// core's), and scripts/check-layers.sh fails on a writable reference to any other.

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
