#pragma once
// The glasses build's version notice: asks the update host for the newest version before
// signing in and offers the update package when it differs.

#include <string>

namespace vexa {

struct Context;
class Login;

class VersionNotice {
 public:
  VersionNotice(Context& ctx, Login& login) : ctx_(ctx), login_(login) {}

  // Attaches the version client's handlers, in the start-up step that makes it.
  void attach_client();

  void broadcast_version_get();
  void getbroadcastvertionloaded(const std::string& reply);
  void broadcast_versionmat_mc_close();
  void get_broadcaster_url_bt_open();
  void varsion_dsip_audo_close();

 private:
  Context& ctx_;
  Login& login_;
};

}  // namespace vexa
