#include "link/connection.hpp"

#include <string>

#include "assist/channels.hpp"
#include "capture/list_select.hpp"
#include "capture/speed_measurement.hpp"
#include "broadcast/publisher.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/number_text.hpp"
#include "core/reconnect_road.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/status_line.hpp"
#include "link/messages.hpp"
#include "link/probe.hpp"
#include "link/teardown.hpp"
#include "link/window_restore.hpp"
#include "platform/capture.hpp"
#include "platform/recording.hpp"
#include "share/selected_title.hpp"
#include "ui/element_names.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

namespace code = platform::rtmp_code;
using platform::PermissionStatus;

bool is_phone(const Context& ctx) {
  return ctx.state.Capabilities_os == "iOS" || ctx.state.Capabilities_os == "Android";
}

// Any channel code other than "NO" counts as on.
bool remote_assist_on(const Context& ctx) { return channel_code(ctx) != "NO"; }

void start(const CoreState::TimerPtr& timer) {
  if (timer) timer->start();
}

}  // namespace

void Connection::doConnect() { Camera_fast(); }

void Connection::Camera_fast() {
  auto& settings = settings_;
  auto& win3 = ctx_.screen[el::window3];
  auto& cameras = win3[el::window3.cameradevice];
  auto& microphones = win3[el::window3.sounddevice];

  // Nothing is flushed here: the success steps flush once.
  if (const auto stored = settings.get(settings_key::cameradevice); !stored) {
    if (is_phone(ctx_) && !cameras.items().empty()) {
      lists::select_if_in_list(cameras, 0);
      settings.set(settings_key::cameradevice, 0.0);
    }
  } else if (const auto* position = std::get_if<double>(&*stored)) {
    lists::select_if_in_list(cameras, *position);  // "" (no camera chosen) leaves the list
  }
  if (!settings.get(settings_key::sounddevice)) {
    lists::select_if_in_list(microphones, 0);
    settings.set(settings_key::sounddevice, 0.0);
  } else {
    lists::select_stored(settings_, microphones, settings_key::sounddevice);
  }

  auto* capture = ctx_.svc.capture;
  if (!capture || !capture->supports_camera()) return;
  platform::when_permitted(capture->camera(cameras.selected_index()),
                           [this] { connectMichrohone_fast(); });
}

void Connection::connectMichrohone_fast() {
  auto* capture = ctx_.svc.capture;
  if (!capture || !capture->supports_microphone()) return;
  auto* microphone = capture->microphone(ctx_.screen[el::window3.sounddevice].selected_index(),
                                         platform::MicrophoneForm::plain);
  platform::when_permitted(microphone, [this] {
    if (remote_assist_on(ctx_) && !ctx_.state.connectGPS_cansel) {
      connectGPS_fast();
    } else {
      doConnect_2();
    }
  });
}

void Connection::connectGPS_fast() {
  auto* sensor = ctx_.svc.position;
  if (!sensor || !sensor->available() || sensor->permission_status() == PermissionStatus::granted) {
    doConnect_2();
    return;
  }
  sensor->request_permission([this](PermissionStatus answer) {
    if (answer == PermissionStatus::granted) {
      doConnect_2();
    } else {
      own_.connectGPS_cansel = true;  // later presses skip this step
    }
  });
}

void Connection::doConnect_2() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  if (!s.in_state(el::connectButton_mc.connection) &&
      !s.in_state(el::connectButton_mc.disconnection))
    return;

  webView_visible_false(ctx_);
  probe_.close_probe_connections();

  if (st.nc) {
    // A press while connecting or connected is a disconnect: no automatic reconnect follows.
    show_prompt(ctx_, "");
    publisher_.give_up();
    teardown_.ns_close_reject();
    return;
  }
  if (!ctx_.svc.rtmp) return;
  own_.nc = ctx_.svc.rtmp->create_connection();
  if (!st.nc) return;
  st.nc->client = st.obj_ncclient;
  // The teardown lets go of a connection before its closing status comes: that status still
  // gives the closing check its turn, but tears down nothing more (by then st.nc may be a new
  // connection, or none, and a second teardown showed the monitor's panel over the login
  // window).
  auto* made = st.nc.get();
  st.nc->on_status = [this, made](const platform::RtmpStatus& status) {
    if (ctx_.state.nc.get() == made) {
      ncOnStatus(status);
    } else if (status.code == code::connect_closed) {
      closed_after_teardown();
    }
  };
  platform::AmfArgs args;
  if (remote_assist_on(ctx_)) args.emplace_back(party_tag(ctx_));
  st.nc->connect(ctx_.screen[el::connect_server_text].text(), args);
}

void Connection::ncOnStatus(const platform::RtmpStatus& status) {
  auto& st = ctx_.state;
  auto& teardown = teardown_;
  if (status.code == code::connect_failed) {
    teardown.ns_close_reject();
    show_prompt(ctx_, link_text::not_found);
  } else if (status.code == code::connect_rejected) {
    teardown.ns_close_reject();
    show_prompt(ctx_, link_text::connect_refused);
  } else if (status.code == code::connect_closed) {
    // The status line serves as memory: a rejection leaves connect_refused there, so a closure
    // that follows it starts no network_close_text timer. The text is read before the teardown and
    // written again after it, which keeps the reason on screen.
    const bool refused = prompt_text(ctx_) == link_text::connect_refused;
    if (!refused) start(st.network_close_text_ID);
    teardown.ns_close_reject();
    if (refused) show_prompt(ctx_, link_text::connect_refused);
    reconnect_.connection_lost();  // takes the road back while a broadcast is wanted
  } else if (status.code == code::connect_success) {
    connection_success();
  }
}

void Connection::closed_after_teardown() {
  auto& st = ctx_.state;
  if (prompt_text(ctx_) != link_text::connect_refused) start(st.network_close_text_ID);
  reconnect_.connection_lost();
}

void Connection::connection_success() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  s.set_state(el::connectButton_mc.disconnection);
  reconnect_.connected();
  show_prompt(ctx_, link_text::measuring);
  s.set_state(el::doSubscribe_mc.passive_recive_monitor);

  // The speed test starts from the first sync of its object.
  if (st.nc) speed_test_.open_test_object(*st.nc, selected_title(ctx_).stream_name);
  s[el::speed_mat_mc].set_visible(true);

  if (st.nc) channels_.join(*st.nc);

  restore_settings_window(ctx_, settings_, settings_window_, presets_);
  store_share_choices(ctx_, settings_);
  channels_.restore_pointer_offsets(settings_);
  settings_.flush();
}

void Connection::callSuccess(const platform::AmfArgs& args) {
  std::string text;
  if (!args.empty()) {
    const auto& value = args.front();
    if (value.is_string()) {
      text = value.text();
    } else if (value.is_number()) {
      text = number_text(value.as_number());
    }
  }
  own_.conectionid = text;
}

void Connection::install_server_methods() {
  own_.obj_ncclient["callSuccess"] = [this](const platform::AmfArgs& args) { callSuccess(args); };
}

void Connection::doConnect_timer_func() {
  auto& st = ctx_.state;
  if (st.doConnect_timer_ID) st.doConnect_timer_ID->stop();
  // A connection made by hand in the meantime stays: here a press would be a disconnect.
  if (st.nc) return;
  if (remote_assist_on(ctx_)) channels_.pass_first_sync(true);
  doConnect();
}

}  // namespace vexa
