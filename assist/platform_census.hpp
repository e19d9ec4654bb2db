#pragma once
// The platform census of "os_so" on a desktop client: iOS participants on the channel need
// settings they can play, so the quality settings change while they are there and come back
// when they have gone; a running broadcast restarts with them.

namespace vexa {

struct Context;
struct AssistState;
class SettingsWindow;
class Publisher;

class PlatformCensus {
 public:
  PlatformCensus(Context& ctx, AssistState& own, SettingsWindow& settings_window,
                 Publisher& publisher)
      : ctx_(ctx), own_(own), settings_window_(settings_window), publisher_(publisher) {}

  void syncHandler4();

 private:
  int count_ios_peers() const;
  void save_settings();
  void restore_settings();
  void restart_broadcast();

  Context& ctx_;
  AssistState& own_;
  SettingsWindow& settings_window_;
  Publisher& publisher_;
};

}  // namespace vexa
