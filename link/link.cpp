/*
 * Joins the link's behaviour objects to what sets them off: the connect button, six timers and the
 * server's callSuccess call. Timers only get their handlers here and are started elsewhere.
 */
#include "link/link.hpp"

#include "core/app.hpp"

namespace vexa {

void LinkBehaviours::wire() {
  auto& st = app.state;
  app.screen.on("connectButton_mc", ui::EventType::click,
                [this](const ui::UiEvent&) { connection.doConnect(); });

  const auto attach = [](CoreState::TimerPtr& timer, std::function<void()> handler) {
    // An unset timer is skipped and gets no handler, so the timers must exist before wire().
    if (timer) timer->set_handler(std::move(handler));
  };
  attach(st.portscan_ID2, [this] { probe.portscan2(); });
  attach(st.portscan_ID3, [this] { probe.portscan3(); });
  attach(st.portscan_ID5, [this] { probe.portscan5(); });
  attach(st.doConnect_timer_ID, [this] { connection.doConnect_timer_func(); });
  attach(st.network_close_text_ID, [this] { teardown.network_close_text(); });
  attach(st.next_paramater_set_ID, [this] { teardown.next_paramater_set(); });

  // doConnect_2 gives this object to `nc` as its client.
  st.obj_ncclient["callSuccess"] = [this](const platform::AmfArgs& args) {
    connection.callSuccess(args);
  };
}

}  // namespace vexa
