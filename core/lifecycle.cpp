/*
 * Connects the system's notices to handlers that tear the link down or hand over to the login
 * behaviour. Leaving the screen goes back to the login window, and coming back picks the login up
 * again if a name or password is still there. The stored callbacks hold this object's address, so
 * it must outlive them.
 */
#include "core/lifecycle.hpp"

#include "core/app.hpp"
#include "core/launch_link.hpp"
#include "core/status_line.hpp"
#include "platform/system.hpp"

namespace vexa {

void Lifecycle::wire_deactivation() {
  if (app_.svc.lifecycle) app_.svc.lifecycle->on_deactivate = [this] { onDeactivate(); };
}

void Lifecycle::wire_network_change() {
  if (app_.svc.network) app_.svc.network->on_change = [this] { onNetworkChange(); };
}

void Lifecycle::wire_activation() {
  if (app_.svc.lifecycle) app_.svc.lifecycle->on_activate = [this] { onAeactivate_iOS(); };
}

void Lifecycle::wire_launch_link() {
  if (app_.svc.lifecycle)
    app_.svc.lifecycle->on_launch_link = [this](const std::string& link) { launch_link(link); };
}

void Lifecycle::launch_link(const std::string& link) {
  const auto items = parse_launch_link(link, app_.state.Capabilities_os == "Android");
  if (!items) return;
  if (items->tokench) app_.state.get_tokench = *items->tokench;
  // It starts no sign-in; the next one uses the new address.
  if (items->sname) app_.account.login.take_link_address(*items->sname);
}

void Lifecycle::onDeactivate() {
  auto& state = app_.state;
  auto& screen = app_.screen;
  if (state.fullScreen) app_.views.full_screen.fullscreen_switch();
  show_prompt(app_, "");
  // Called in any state; setup_bt_func closes the link only when the connect button reads
  // "disconnection".
  app_.link.teardown.ns_close_reject();
  // Not setup_bt_func_moto, which clears publish_encode: the quit test below and the reconnect
  // timer in log_in still need that flag.
  app_.core.main_screen.setup_bt_func();
  state.sname.clear();
  state.apname.clear();
  state.cname.clear();
  // Has to follow setup_bt_func, which blanks the prompt.
  show_prompt(app_, "ログアウトまたはシステムから切断しました.");
  auto& window = screen["window_fast"];
  // Wiping both fields also keeps onAeactivate_iOS from logging in by itself, since it needs text
  // in at least one of them.
  if (window["param_check_mc"].state() == "passive") {
    window["userId"].set_text("");
    window["Passwordtext"].set_text("");
  }
  state.buffer_ivent_gasits_endDate = unset_number;
  // While a broadcast is on the client stays, to resume it when it comes back.
  if (!state.publish_encode && app_.svc.lifecycle) app_.svc.lifecycle->quit();
}

void Lifecycle::onAeactivate_iOS() {
  auto& window = app_.screen["window_fast"];
  if (!window["userId"].text().empty() || !window["Passwordtext"].text().empty()) {
    app_.state.buffer_ivent_gasits_endDate = unset_number;
    app_.account.login.automatic_webconnec();
  }
  app_.screen["doSubscribe_mc"].set_state("option");
}

void Lifecycle::onNetworkChange() {
  auto& state = app_.state;
  if (!checkNetworkInfo()) {
    show_prompt(app_, "通信回線が切断されています.");
    auto& connect = app_.screen["connectButton_mc"];
    // A button reading "disconnection" keeps that state, so setup_bt_func can still see that there
    // is a link to close.
    if (connect.state() == "connection") connect.set_state("passive");
    return;
  }
  show_prompt(app_, "接続処理中です.しばらくお待ちください.");
  state.sname.clear();
  state.apname.clear();
  state.cname.clear();
  app_.account.login.paramater_set();
}

bool Lifecycle::checkNetworkInfo() const { return app_.core.network.checkNetworkInfo(); }

}  // namespace vexa
