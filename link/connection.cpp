#include "link/connection.hpp"

#include <string>

#include "account/settings_keys.hpp"
#include "assist/identity.hpp"
#include "capture/list_select.hpp"
#include "core/app.hpp"
#include "core/number_text.hpp"
#include "core/status_line.hpp"
#include "link/messages.hpp"
#include "link/window_restore.hpp"
#include "platform/capture.hpp"
#include "share/selected_title.hpp"

namespace vexa {

namespace {

namespace code = platform::rtmp_code;
using platform::PermissionStatus;

bool is_phone(const App& app) {
  return app.state.Capabilities_os == "iOS" || app.state.Capabilities_os == "Android";
}

bool remote_assist_on(const App& app) { return channel_code(app) != "NO"; }

void start(CoreState::TimerPtr& timer) {
  if (timer) timer->start();
}

}  // namespace

void Connection::doConnect() { Camera_fast(); }

void Connection::Camera_fast() {
  auto& settings = app_.account.settings;
  auto& win3 = app_.screen["window3"];
  auto& cameras = win3["cameradevice"];
  auto& microphones = win3["sounddevice"];

  // Nothing is flushed here: the success steps flush once.
  if (const auto stored = settings.get(settings_key::cameradevice); !stored) {
    if (is_phone(app_) && !cameras.items().empty()) {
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
    lists::select_stored(app_, microphones, settings_key::sounddevice);
  }

  auto* capture = app_.svc.capture;
  if (!capture || !capture->supports_camera()) return;
  platform::when_permitted(capture->camera(cameras.selected_index()),
                           [this] { connectMichrohone_fast(); });
}

void Connection::connectMichrohone_fast() {
  auto* capture = app_.svc.capture;
  if (!capture || !capture->supports_microphone()) return;
  auto* microphone = capture->microphone(app_.screen["window3/sounddevice"].selected_index(),
                                         platform::MicrophoneForm::plain);
  platform::when_permitted(microphone, [this] {
    if (remote_assist_on(app_) && !app_.state.connectGPS_cansel) {
      connectGPS_fast();
    } else {
      doConnect_2();
    }
  });
}

void Connection::connectGPS_fast() {
  auto* sensor = app_.svc.position;
  if (!sensor || !sensor->available() || sensor->permission_status() == PermissionStatus::granted) {
    doConnect_2();
    return;
  }
  sensor->request_permission([this](PermissionStatus answer) {
    if (answer == PermissionStatus::granted) {
      doConnect_2();
    } else {
      app_.state.connectGPS_cansel = true;  // later presses skip this step
    }
  });
}

void Connection::doConnect_2() {
  auto& st = app_.state;
  auto& button = app_.screen["connectButton_mc"];
  if (button.state() != "connection" && button.state() != "disconnection") return;

  app_.broadcast.transcoder.webView_visible_false();
  app_.link.probe.close_probe_connections();

  if (st.nc) {
    // A press while connecting or connected is a disconnect: no automatic reconnect follows.
    show_prompt(app_, "");
    st.publish_encode = false;
    app_.link.teardown.ns_close_reject();
    return;
  }
  if (!app_.svc.rtmp) return;
  st.nc = app_.svc.rtmp->create_connection();
  if (!st.nc) return;
  st.nc->client = st.obj_ncclient;
  st.nc->on_status = [this](const platform::RtmpStatus& status) { ncOnStatus(status); };
  platform::AmfArgs args;
  if (remote_assist_on(app_)) args.emplace_back(party_tag(app_));
  st.nc->connect(app_.screen["connect_server_text"].text(), args);
}

void Connection::ncOnStatus(const platform::RtmpStatus& status) {
  auto& st = app_.state;
  auto& teardown = app_.link.teardown;
  if (status.code == code::connect_failed) {
    teardown.ns_close_reject();
    show_prompt(app_, link_text::not_found);
  } else if (status.code == code::connect_rejected) {
    teardown.ns_close_reject();
    show_prompt(app_, link_text::connect_refused);
  } else if (status.code == code::connect_closed) {
    const bool refused = prompt_text(app_) == link_text::connect_refused;
    if (!refused) start(st.network_close_text_ID);
    teardown.ns_close_reject();
    if (refused) show_prompt(app_, link_text::connect_refused);
    if (st.publish_encode) {
      // A broadcast was wanted: back to the sign-in, which signs in again 3000 ms later.
      app_.core.main_screen.setup_bt_func();
      st.sname.clear();
      st.apname.clear();
      st.cname.clear();
      show_prompt(app_, link_text::reconnecting);
      start(st.next_paramater_set_ID);
    }
  } else if (status.code == code::connect_success) {
    connection_success();
  }
}

void Connection::connection_success() {
  auto& st = app_.state;
  auto& s = app_.screen;
  s["connectButton_mc"].set_state("disconnection");
  show_prompt(app_, link_text::measuring);
  s["doSubscribe_mc"].set_state("passive_recive_monitor");

  // The speed test starts from the first sync of its object.
  if (st.nc) app_.capture.speed_test.open_test_object(*st.nc, selected_title(app_).stream_name);
  s["speed_mat_mc"].set_visible(true);

  if (st.nc) app_.assist.channels.join(*st.nc);

  restore_settings_window(app_);
  store_share_choices(app_);
  restore_pointer_offsets(app_);
  app_.account.settings.flush();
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
  app_.state.conectionid = text;
}

void Connection::doConnect_timer_func() {
  auto& st = app_.state;
  if (st.doConnect_timer_ID) st.doConnect_timer_ID->stop();
  // A connection made by hand in the meantime stays: here a press would be a disconnect.
  if (st.nc) return;
  if (remote_assist_on(app_)) st.fast_syncHandler_pass = true;
  doConnect();
}

}  // namespace vexa
