#pragma once
// The settings a running broadcast cannot change on the fly: disabled at a start, enabled again
// at a stop (and by the teardown of the server link, which may call unlock_settings).

namespace vexa {

struct Context;
class SettingsWindow;

void lock_settings(Context& ctx);
void unlock_settings(Context& ctx, SettingsWindow& window);

}  // namespace vexa
