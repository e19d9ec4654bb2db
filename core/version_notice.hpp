#pragma once
// The glasses build's version notice: asks the update host for the newest version before
// signing in and offers the update package when it differs.

#include <string>

namespace vexa {

class App;

class VersionNotice {
 public:
  explicit VersionNotice(App& app) : app_(app) {}

  // Attaches the version client, the version box's buttons and its timer (start-up step 29).
  void wire();

  void broadcast_version_get();
  void getbroadcastvertionloaded(const std::string& reply);
  void broadcast_versionmat_mc_close();
  void get_broadcaster_url_bt_open();
  void varsion_dsip_audo_close();

 private:
  App& app_;
};

}  // namespace vexa
