#pragma once
// The settings a running broadcast cannot change on the fly: disabled at a start, enabled again
// at a stop (and by the teardown of the server link, which may call unlock_settings).

namespace vexa {

class App;

void lock_settings(App& app);
void unlock_settings(App& app);

}  // namespace vexa
