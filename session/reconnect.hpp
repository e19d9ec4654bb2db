#pragma once
// The reconnect road, in one place: a loss while a broadcast is wanted tears the link down,
// shows the login window with the server names emptied, signs in again 3000 ms later
// (`next_paramater_set_ID`), and the sign-in reply leads through the probe and the automatic
// connect to the speed test, whose end resumes the broadcast under the same title.

#include "core/context.hpp"
#include "broadcast/publisher.hpp"
#include "core/reconnect_road.hpp"

namespace vexa {

class Login;
class MainScreen;
class Teardown;

class Reconnect final : public ReconnectRoad {
 public:
  Reconnect(Context& ctx, Teardown& teardown, MainScreen& main_screen, Login& login,
            const Publisher& publisher)
      : ctx_(ctx),
        teardown_(teardown),
        main_screen_(main_screen),
        login_(login),
        publisher_(publisher) {}

  enum class Stage {
    idle,
    lost,
    torn_down,
    signing_in_again,
    probing,
    connecting,
    publishing_again
  };
  // Where the road stands; idle when no loss is being recovered.
  Stage stage() const;

  void connection_lost() override;
  void line_gave_out() override;
  void connected() override { connected_ = true; }
  void next_paramater_set();  // tick of next_paramater_set_ID

 private:
  // Back to the login window and a new sign-in 3000 ms later, when a broadcast is wanted.
  void take_the_road();

  Context& ctx_;
  Teardown& teardown_;
  MainScreen& main_screen_;
  Login& login_;
  const Publisher& publisher_;
  Stage stage_ = Stage::idle;
  bool connected_ = false;  // the connect of the current link answered success
};

}  // namespace vexa
