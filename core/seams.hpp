#pragma once
// Operations of other subsystems that the core calls (the looks of the main screen, the end of
// start-up). The owner fills its entry in its bundle's wire(); an empty entry means that
// subsystem is not built yet, and the core then skips the call. Once the owner exists, a direct
// call through its bundle may replace the entry.

#include <functional>

namespace vexa {

struct CoreSeams {
  // Closes every media connection and resets the broadcast screen (server link).
  std::function<void()> ns_close_reject;
  // Closes each probe connection that exists and clears it (server link).
  std::function<void()> close_probe_connections;
  // Hides the position map (remote assistance).
  std::function<void()> gpsView_visible_false;
  // Resets the arrow display (remote assistance).
  std::function<void()> Arrow_all_reset;
  // Refreshes the channel label (remote assistance).
  std::function<void()> remote_type_change;
  // Hides the transcoder web view (broadcast).
  std::function<void()> webView_visible_false;
  // Restores a remembered sign-in and signs in, or shows the login window (account).
  std::function<void()> paramater_set;
};

}  // namespace vexa
