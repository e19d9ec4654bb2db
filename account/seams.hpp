#pragma once
// Calls from the sign-in road into subsystems whose code lands on other branches. Each stays
// empty (a no-op) until its subsystem exists; the lead replaces each use with the direct call
// named beside it, in the file and function given.

#include <functional>

namespace vexa {

struct SignInSeams {
  // account/transcoder_address.cpp, TranscoderAddress::start_probe: app.link.probe.portscan0()
  std::function<void()> portscan0;
  // core/lifecycle.cpp, Lifecycle::onDeactivate: app.views.full_screen.fullscreen_switch()
  std::function<void()> fullscreen_switch;
  // account/remote_assist_rights.cpp: the share window's link choices
  std::function<void()> broadcaster_url_bt_function;
  std::function<void()> player_url_bt_function;
};

inline void call_seam(const std::function<void()>& seam) {
  if (seam) seam();
}

}  // namespace vexa
