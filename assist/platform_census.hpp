#pragma once
// The platform census of "os_so" on a desktop client: iOS participants on the channel need
// settings they can play, so the quality settings change while they are there and come back
// when they have gone; a running broadcast restarts with them.

namespace vexa {

class App;

class PlatformCensus {
 public:
  explicit PlatformCensus(App& app) : app_(app) {}

  void syncHandler4();

 private:
  int count_ios_peers() const;
  void save_settings();
  void restore_settings();
  void restart_broadcast();

  App& app_;
};

}  // namespace vexa
