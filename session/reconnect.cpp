/*
 * Brings a broadcast back after its connection is lost. Both ways of losing it meet in
 * take_the_road, which gives up if no broadcast is on and otherwise starts a timer;
 * next_paramater_set stops that timer and signs in again.
 */
#include "session/reconnect.hpp"

#include "account/login.hpp"
#include "core/status_line.hpp"
#include "link/main_screen.hpp"
#include "link/messages.hpp"
#include "link/teardown.hpp"

namespace vexa {

void Reconnect::connection_lost() {
  connected_ = false;
  stage_ = Stage::torn_down;  // the connection's status handler has torn down already
  take_the_road();
}

void Reconnect::line_gave_out() {
  // Set before the teardown, so a stage() call made during it reads lost, not torn_down.
  stage_ = Stage::lost;
  connected_ = false;
  teardown_.ns_close_reject();
  stage_ = Stage::torn_down;
  take_the_road();
}

void Reconnect::take_the_road() {
  auto& st = ctx_.state;
  if (!st.publish_encode) {
    stage_ = Stage::idle;
    return;
  }
  main_screen_.setup_bt_func();
  login_.forget_media_server();
  show_prompt(ctx_, link_text::reconnecting);
  if (st.next_paramater_set_ID) st.next_paramater_set_ID->start();
}

void Reconnect::next_paramater_set() {
  auto& st = ctx_.state;
  if (st.next_paramater_set_ID) st.next_paramater_set_ID->stop();
  // From any other stage the sign-in still runs, but the stage stays unchanged.
  if (stage_ == Stage::torn_down) stage_ = Stage::signing_in_again;
  login_.paramater_set();
}

Reconnect::Stage Reconnect::stage() const {
  if (stage_ != Stage::signing_in_again) return stage_;
  // Past the sign-in the road runs through the ordinary steps; read how far it got.
  const auto& st = ctx_.state;
  if (!st.publish_encode) return Stage::idle;
  if (publisher_.phase() == Publisher::Phase::on_air) return Stage::idle;  // on air again
  // nc is tested before the probe connections: with nc set and connected_ false the answer is
  // connecting, even if nc_0 is still there.
  if (st.nc) return connected_ ? Stage::publishing_again : Stage::connecting;
  if (st.nc_0 || st.nc_2 || st.nc_4 || st.nc_1) return Stage::probing;
  return Stage::signing_in_again;
}

}  // namespace vexa
