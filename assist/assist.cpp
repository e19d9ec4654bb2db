/*
 * Connects screen elements and timers to the behaviour objects of remote assistance. The handlers
 * only forward: clicks, pointer events and list changes go to the controls, the map or the
 * channels, which make the decisions. The closures hold this object's address, so it must stay in
 * place for as long as the screen or the timers can call them.
 */
#include "assist/assist.hpp"

#include <functional>
#include <string>

#include "assist/arrows.hpp"
#include "core/app.hpp"

namespace vexa {

void AssistBehaviours::wire() {
  auto& sc = app.screen;
  using ui::EventType;
  // Adapts a handler without arguments to the screen's event signature. The handler is moved into
  // the closure, which keeps it after this call has ended.
  const auto click = [&sc](const std::string& path, std::function<void()> handler) {
    sc.on(path, EventType::click,
          [handler = std::move(handler)](const ui::UiEvent&) { handler(); });
  };

  click("remote_stop_move/stop_move_bt", [this] { controls.stop_move_check(); });
  for (const auto& b : arrows::buttons) {
    // Each closure keeps the name of its own button, so a single arrow() serves the whole table.
    click("remote_stop_move/" + std::string(b.name),
          [this, name = b.name] { controls.arrow(name); });
  }
  constexpr const char* icon = "remote_pointer_mat_s/remote_pointer_icon";
  sc.on(icon, EventType::move,
        [this](const ui::UiEvent& e) { controls.remote_pointer_move_event_move(e); });
  sc.on(icon, EventType::down,
        [this](const ui::UiEvent& e) { controls.remote_pointer_move_event_start(e); });
  sc.on(icon, EventType::up,
        [this](const ui::UiEvent& e) { controls.remote_pointer_move_event_stop(e); });
  // Leaving the icon ends a drag just as a release does, so it does not stay open when the pointer
  // slips off. A release followed by leaving runs the stop handler twice.
  sc.on(icon, EventType::out,
        [this](const ui::UiEvent& e) { controls.remote_pointer_move_event_stop(e); });
  click("remote_pointer_l", [this] { controls.remote_pointer_l_on(); });
  click("remote_pointer_s", [this] { controls.remote_pointer_s_on(); });
  click("remote_text_mc", [this] { controls.remote_text_mc_on(); });
  click("remote_text_s/clsbt", [this] { controls.remote_text_s_clsbt_func(); });
  click("remote_text_s/sendbt", [this] { controls.remote_text_s_sendbt_func(); });
  click("remote_gps_msg", [this] { map.remote_gps_msg_func(); });

  sc.on("mail_and_copy_window/broadcastautomode_mc", EventType::change,
        [this](const ui::UiEvent&) { channels.broadcastautomode_mc_change(); });
  sc.on("mail_and_copy_window/remote_type", EventType::change,
        [this](const ui::UiEvent&) { channels.remote_type_change(); });

  auto& st = app.state;
  // Either timer may be absent; its behaviour then simply has no timer calling it.
  if (st.myRemoteSO3_setPropertyID)
    st.myRemoteSO3_setPropertyID->set_handler([this] { channels.myRemoteSO3_setProperty(); });
  if (st.nsPlayremote_timer_ID)
    st.nsPlayremote_timer_ID->set_handler([this] { return_video.nsPlayremote_timer(); });
  // Has to come before Channels::join(), which gives this table to the first shared object.
  channels.install_send_handlers();
}

}  // namespace vexa
