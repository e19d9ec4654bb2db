#pragma once
// The settings a running broadcast cannot change on the fly: disabled at a start, enabled again
// at a stop (and by the teardown of the server link, which may call unlock_settings).

namespace vexa {

struct BroadcastState;
struct Context;
class SettingsWindow;

void lock_settings(Context& ctx, BroadcastState& own);
void unlock_settings(Context& ctx, BroadcastState& own, SettingsWindow& window);

}  // namespace vexa
