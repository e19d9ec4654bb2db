/*
 * Turns notices from the platform into sign-in, teardown and screen changes. The wire methods
 * install callbacks that hold a bare pointer to this object, so it must outlive any notice.
 * Deactivation closes the connection and, unless a broadcast is on, quits; activation signs in
 * again if the sign-in window still holds any text.
 */
#include "session/lifecycle.hpp"

#include "account/login.hpp"
#include "broadcast/send_control.hpp"
#include "core/context.hpp"
#include "core/launch_link.hpp"
#include "core/network_check.hpp"
#include "core/status_line.hpp"
#include "link/main_screen.hpp"
#include "link/teardown.hpp"
#include "platform/system.hpp"
#include "ui/element_names.hpp"
#include "views/full_screen.hpp"

namespace vexa {

void Lifecycle::wire_deactivation() {
  if (ctx_.svc.lifecycle) ctx_.svc.lifecycle->on_deactivate = [this] { onDeactivate(); };
}

void Lifecycle::wire_network_change() {
  if (ctx_.svc.network) ctx_.svc.network->on_change = [this] { onNetworkChange(); };
}

void Lifecycle::wire_activation() {
  if (ctx_.svc.lifecycle) ctx_.svc.lifecycle->on_activate = [this] { onAeactivate_iOS(); };
}

void Lifecycle::wire_launch_link() {
  if (ctx_.svc.lifecycle)
    ctx_.svc.lifecycle->on_launch_link = [this](const std::string& link) { launch_link(link); };
}

// A link that does not parse changes nothing. The two items are independent, so a link may carry
// either one alone.
void Lifecycle::launch_link(const std::string& link) {
  const auto items = parse_launch_link(link, ctx_.state.Capabilities_os == "Android");
  if (!items) return;
  if (items->tokench) login_.take_link_channel(*items->tokench);
  // It starts no sign-in; the next one uses the new address.
  if (items->sname) login_.take_link_address(*items->sname);
}

void Lifecycle::onDeactivate() {
  auto& state = ctx_.state;
  auto& screen = ctx_.screen;
  if (state.fullScreen) full_screen_.fullscreen_switch();
  show_prompt(ctx_, "");
  teardown_.ns_close_reject();
  main_screen_.setup_bt_func();
  login_.forget_media_server();
  show_prompt(ctx_, "ログアウトまたはシステムから切断しました.");
  auto& window = screen[el::window_fast];
  // Emptying both fields in the passive state also means the next activation finds no text and
  // does not sign in.
  if (screen.in_state(el::window_fast.param_check_mc.passive)) {
    window[el::window_fast.userId].set_text("");
    window[el::window_fast.Passwordtext].set_text("");
  }
  // publish_encode is read below only after the teardown, so the choice to quit depends on its
  // value at that point.
  send_control_.forget_step_down();
  // While a broadcast is on the client stays, to resume it when it comes back.
  if (!state.publish_encode && ctx_.svc.lifecycle) ctx_.svc.lifecycle->quit();
}

void Lifecycle::onAeactivate_iOS() {
  auto& window = ctx_.screen[el::window_fast];
  // One filled field is enough: a user id with an empty password still starts the sign-in.
  if (!window[el::window_fast.userId].text().empty() ||
      !window[el::window_fast.Passwordtext].text().empty()) {
    send_control_.forget_step_down();
    login_.automatic_webconnec();
  }
  ctx_.screen.set_state(el::doSubscribe_mc.option);
}

void Lifecycle::onNetworkChange() {
  if (!checkNetworkInfo()) {
    show_prompt(ctx_, "通信回線が切断されています.");
    auto& s = ctx_.screen;
    // Only a button in the connection state is set back; in other states it stays as it is.
    if (s.in_state(el::connectButton_mc.connection)) s.set_state(el::connectButton_mc.passive);
    return;
  }
  show_prompt(ctx_, "接続処理中です.しばらくお待ちください.");
  // Forgotten before paramater_set, so the new round does not start from the media server kept
  // until now.
  login_.forget_media_server();
  login_.paramater_set();
}

bool Lifecycle::checkNetworkInfo() const { return network_.checkNetworkInfo(); }

}  // namespace vexa
