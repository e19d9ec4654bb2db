/*
 * Runs the capture chain: startCamera asks for the camera, connectMichrohone for the microphone,
 * and connectGPS joins in only with remote assistance; each permission callback starts the next
 * step, until startCamera_pumition applies the settings. That step configures the camera through
 * apply_video and the microphone through apply_audio, then saves the choices. Values are written
 * through own_ and read through ctx_.state, so the devices, size_w_h and fps_value must be set
 * before apply_video runs. A missing device skips its part with a prompt, and that part's stored
 * settings stay as they were.
 */
#include "capture/capture_config.hpp"

#include <string>
#include <string_view>

#include "capture/camera_control.hpp"
#include "capture/list_select.hpp"
#include "capture/presets.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/number_text.hpp"
#include "core/remote_send.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/settings_window_table.hpp"
#include "core/status_line.hpp"
#include "platform/capture.hpp"
#include "ui/element_names.hpp"
#include "views/panels.hpp"
#include "views/view_size.hpp"

namespace vexa {

namespace {

bool remote_assist_on(const Context& ctx) { return channel_code(ctx) != "NO"; }

// The stream name of the chosen title; empty when there is none.
std::string selected_stream_name(const Context& ctx) {
  const auto& st = ctx.state;
  // With app64 the list element itself holds the choice; otherwise the name comes from the data
  // array by a separately kept index.
  if (st.app64) return lists::selected_data(ctx.screen[el::publishName_list]);
  // The index is a double: the negated test also turns away NaN, which would pass a plain "i < 0"
  // check, and the cast happens only once the index is known to be in range.
  const double i = st.publishName_list_selectedIndex;
  if (!(i >= 0) || i >= static_cast<double>(st.publishName_list_data_array.size())) return {};
  return st.publishName_list_data_array[static_cast<std::size_t>(i)];
}

void store_position(SettingsStore& settings, std::string_view key, const ui::Element& list) {
  // A list without a selection keeps the stored choice: -1 would restore as nothing.
  if (list.selected_index() >= 0) settings.set(key, static_cast<double>(list.selected_index()));
}

}  // namespace

void CaptureConfig::store_controls(settings_window::Store positions,
                                   settings_window::Store values) {
  // The table names a store kind for each control, so the video and audio parts each save their
  // own controls in separate calls.
  for (const auto& c : settings_window::controls) {
    const auto& control = ctx_.screen[c.name];
    if (c.store == positions) store_position(settings_, c.key, control);
    if (c.store == values) settings_.set(c.key, control.value());
  }
}

void CaptureConfig::startCamera() {
  auto* capture = ctx_.svc.capture;
  if (!capture || !capture->supports_camera()) return;
  auto* camera = capture->camera(ctx_.screen[el::window3.cameradevice].selected_index());
  platform::when_permitted(camera, [this] { connectMichrohone(); });
}

void CaptureConfig::connectMichrohone() {
  auto* capture = ctx_.svc.capture;
  if (!capture || !capture->supports_microphone()) return;
  // The plain form serves only the permission step; the apply step fetches the echo-cancelling
  // form of the same device.
  auto* microphone = capture->microphone(ctx_.screen[el::window3.sounddevice].selected_index(),
                                         platform::MicrophoneForm::plain);
  platform::when_permitted(microphone, [this] {
    if (remote_assist_on(ctx_)) {
      connectGPS();
    } else {
      startCamera_pumition();
    }
  });
}

void CaptureConfig::connectGPS() {
  auto* sensor = ctx_.svc.position;
  // A cancelled or unavailable position does not hold up the broadcast: the peer is told, and the
  // configuration goes on.
  if (ctx_.state.connectGPS_cansel || !sensor || !sensor->available()) {
    myRemoteSO_sendgps(ctx_, "gps_disabled");
    startCamera_pumition();
    return;
  }
  // The permission was asked by the connect step; a refusal then ends this chain.
  if (sensor->permission_refused()) return;
  // Stops a different sensor from an earlier run, so that two do not report positions side by
  // side.
  if (ctx_.state.geo_location && ctx_.state.geo_location != sensor) ctx_.state.geo_location->stop();
  own_.geo_location = sensor;
  // Set before the start, so that the first position already finds its handler.
  sensor->on_update = [this](const platform::Position& p) { gps_event(p); };
  sensor->start(10000);
  startCamera_pumition();
}

void CaptureConfig::gps_event(const platform::Position& p) {
  std::string text;
  // The numbers travel without labels, so their order is the message format: latitude first,
  // timestamp last.
  for (const double v : {p.latitude, p.longitude, p.altitude, p.horizontal_accuracy,
                         p.vertical_accuracy, p.speed, p.heading, p.timestamp_ms}) {
    if (!text.empty()) text += ",";
    text += number_text(v);
  }
  myRemoteSO_sendgps(ctx_, text);
}

void CaptureConfig::startCamera_pumition() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  auto& win3 = s[el::window3];
  const bool remote_assist = remote_assist_on(ctx_);

  if (s.in_state(el::connectButton_mc.connection)) s.set_state(el::connectButton_mc.disconnection);

  auto* capture = ctx_.svc.capture;
  own_.camera =
      capture ? capture->camera(win3[el::window3.cameradevice].selected_index()) : nullptr;
  own_.microphone = capture ? capture->microphone(win3[el::window3.sounddevice].selected_index(),
                                                  platform::MicrophoneForm::echo_cancelling)
                            : nullptr;

  // "640x480" becomes {"640", "480"}. Without an "x" the second part is empty, so capture_size
  // gives no size and a panel that follows the capture has no aspect.
  const std::string size = lists::selected_data(win3[el::window3.size_mc]);
  const auto x = size.find('x');
  own_.size_w_h = x == std::string::npos
                      ? std::vector<std::string>{size, ""}
                      : std::vector<std::string>{size.substr(0, x), size.substr(x + 1)};
  // A choice that is not a number becomes unset_number rather than 0.
  own_.fps_value = lists::selected_number(win3[el::window3.fps_mc]).value_or(unset_number);
  own_.setmode = lists::selected_data(win3[el::window3.setmode_mc]) == "Camera size priority";

  if (st.camera) {
    apply_video(remote_assist);
  } else {
    show_prompt(ctx_, "ビデオ入力がありません。");
  }
  // Attached after apply_video, so the surface receives a camera whose capture mode is already
  // set; the clear removes what it showed before.
  if (st.camera) {
    if (auto* surface =
            ctx_.svc.surfaces ? ctx_.svc.surfaces->surface(el::videoCamera.path) : nullptr) {
      surface->clear();
      surface->attach(*st.camera);
    }
  }
  if (st.microphone) {
    apply_audio(remote_assist);
  } else {
    show_prompt(ctx_, "サウンド入力がありません。");
  }

  store_preset_marks();

  auto& store = settings_;
  // Motion unless quality is chosen, as the presets read it: with neither radio selected (a first
  // run) the quality column must not be saved as chosen.
  const bool motion = !win3[el::window3.hinshitsu_fast_bt].selected();
  store.set(settings_key::ugoki_fast_bt, motion ? "ON" : "OFF");
  store.set(settings_key::hinshitsu_fast_bt, motion ? "OFF" : "ON");
  const std::string stream = selected_stream_name(ctx_);
  // Without a chosen title the stored name is kept for the next run.
  if (!stream.empty()) store.set(settings_key::publishName_list_data, stream);
  store.flush();
}

void CaptureConfig::fit_panels() {
  auto& s = ctx_.screen;
  auto& view = s[el::videoCamera];
  auto& frame = s[el::video_mat];
  auto& monitor = s[el::videoresive];
  auto& monitor_frame = s[el::moni_mat];
  // The frames take the panel widths first, so they still match in width when no aspect can be
  // told and the fitting below is skipped.
  frame.set_width(view.width());
  monitor_frame.set_width(monitor.width());

  const auto size = capture_size(ctx_);
  const auto aspect = panel_aspect(lists::selected_data(s[el::window3.size_hosei_mc]),
                                   size ? size->width : 0, size ? size->height : 0);
  if (aspect) {
    const auto& st = ctx_.state;
    // The height follows the picture's aspect, but a panel keeps the box it was laid out in: a
    // picture taller than the box (4:3 in a 16:9 box) is fitted into it, centred, instead of
    // growing over the title and its list below.
    const auto fit = [&](ui::Element& panel, ui::Element& backing, double box_x, double box_width,
                         double box_height) {
      // Without a box the width stays and only the height follows: at 640 wide and an aspect of
      // 0.75 it becomes 480.
      if (!(box_width > 0) || !(box_height > 0)) {
        panel.set_height(panel.width() * *aspect);
      } else if (box_width * *aspect > box_height) {
        // A 4:3 picture (aspect 0.75) in a 320 by 180 box would need a height of 240, so it gets
        // height 180 and width 240, and moves 40 to the right to stay centred.
        panel.set_height(box_height);
        panel.set_width(box_height / *aspect);
        panel.set_x(box_x + (box_width - panel.width()) / 2);
      } else {
        // Position and width are set again because an earlier, taller picture may have left the
        // panel narrowed and shifted.
        panel.set_x(box_x);
        panel.set_width(box_width);
        panel.set_height(box_width * *aspect);
      }
      backing.set_width(panel.width());
      backing.set_height(panel.height());
    };
    // Full screen, the camera has the window for its box.
    if (st.fullScreen) {
      // The zero box selects the branch that keeps the present width and position.
      fit(view, frame, view.x(), 0, 0);
    } else {
      fit(view, frame, st.fast_x, st.fast_width, st.fast_heght);
    }
    fit(monitor, monitor_frame, st.monitor_x, st.monitor_width, st.monitor_height);
  }
  // Copied after the fit, which may have moved the panels; the overlays placed below rely on the
  // frames' final positions.
  frame.set_x(view.x());
  frame.set_y(view.y());
  monitor_frame.set_x(monitor.x());
  monitor_frame.set_y(monitor.y());
  views::place_at_bottom_left(s[el::send_video_fps_bft_q_view], frame);
  views::place_at_bottom_left(s[el::resive_video_fps_bft_view], monitor_frame);
}

void CaptureConfig::apply_video(bool remote_assist) {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  auto& win3 = s[el::window3];

  fit_panels();

  // Puts the chosen rate back in force, dropping a step made by the adaptive send control. It must
  // come before apply_capture_mode, which reads this value.
  own_.fps_mc_selectdata_value = own_.fps_value;
  apply_capture_mode(ctx_);
  view_size_.record_send_view_home();

  // Quality by mode; bandwidth in bytes per second, 0 is no limit, quality 0 varies.
  const std::string mode = lists::selected_data(win3[el::window3.quority_mc]);
  const double bandwidth_kbps = lists::selected_number(win3[el::window3.bps_mc]).value_or(0);
  const int quality =
      static_cast<int>(lists::selected_number(win3[el::window3.qvalue_mc]).value_or(0));
  auto& q_text = s[el::send_video_fps_bft_q_view.q_seting_TEXT];
  // Each mode gives up one limit or keeps both: image priority passes bandwidth 0 and holds the
  // quality, motion priority passes quality 0 and holds the bandwidth, and Custom holds both. An
  // unknown mode leaves the camera and the text unchanged.
  if (mode == "Image priority") {
    apply_bandwidth_and_quality(ctx_, 0, quality);
    q_text.set_text(std::to_string(quality));
  } else if (mode == "Custom") {
    apply_bandwidth_and_quality(ctx_, bandwidth_kbps, quality);
    q_text.set_text(std::to_string(quality));
  } else if (mode == "Motion priority") {
    apply_bandwidth_and_quality(ctx_, bandwidth_kbps, 0);
    q_text.set_text("0");
  }

  if (const auto frames = lists::selected_number(win3[el::window3.keyf_level_list])) {
    st.camera->set_key_frame_interval(static_cast<int>(*frames));
  }

  store_controls(settings_window::Store::video_position, settings_window::Store::video_value);

  if (s.in_state(el::doPublish_mc.broadcast_start)) {
    show_prompt(ctx_, "タイトル名を選択し,放送開始ボタンで本放送が始まります.");
  }
  const bool return_video_plays = ctx_.state.nsPlayremote != nullptr;
  if (remote_assist && return_video_plays) {
    for (const char* msg : {"all_reset", "remote_pointer_off", "msg_cls"})
      myRemoteSO_sendmsg(ctx_, msg);
  }
  // The key combines party tag and connection id, so each connection announces its platform under
  // its own entry.
  if (remote_assist && st.myRemoteSO4) {
    st.myRemoteSO4->set_property(party_tag(ctx_) + ";" + st.conectionid, st.Capabilities_os);
  }
}

void CaptureConfig::apply_audio(bool remote_assist) {
  auto& st = ctx_.state;
  auto& win3 = ctx_.screen[el::window3];
  auto* mic = st.microphone;

  const std::string codec = lists::selected_data(win3[el::window3.audiocodec_mc]);
  const auto rate = lists::selected_number(win3[el::window3.audioreate_mc]);
  // The same list number means two things: a sampling rate in kHz for NELLYMOSER, an encode
  // quality for SPEEX. Without a number only the codec is set.
  if (codec == "NELLYMOSER") {
    mic->set_codec(platform::AudioCodec::nellymoser);
    if (rate) mic->set_rate_khz(static_cast<int>(*rate));
  } else if (codec == "SPEEX") {
    mic->set_codec(platform::AudioCodec::speex);
    if (rate) mic->set_encode_quality(static_cast<int>(*rate));
  }

  store_controls(settings_window::Store::audio_position, settings_window::Store::audio_value);

  if (remote_assist) {
    mic->set_echo_cancel_options({platform::EchoCancelMode::full_duplex, false, 128, true});
  }
  mic->set_gain(win3[el::window3.aSlider].value());
  mic->set_silence_level(0);  // send sound all the time
}

void CaptureConfig::store_preset_marks() {
  auto& st = ctx_.state;
  auto& win3 = ctx_.screen[el::window3];
  auto& store = settings_;
  auto& kihon = win3[el::window3.kihon_mode];
  auto& syousai = win3[el::window3.syousai_mode];
  // Sets the two buttons together, so exactly one of them is emphasized.
  const auto emphasize_detailed = [&](bool detailed) {
    syousai.set_emphasized(detailed);
    kihon.set_emphasized(!detailed);
  };

  // On the detailed page the settings were chosen by hand, so both marks are emptied; the lookups
  // below then give 0 and no preset is emphasized or saved.
  if (settings_window_.detailed_page_showing()) {
    own_.preset_number_value = "";
    own_.preset_number_Audio_value = "";
    store.set(settings_key::kihon_mode, "false");
    emphasize_detailed(true);
  } else {
    store.set(settings_key::kihon_mode, "true");
    emphasize_detailed(false);
  }

  // The mark in force, or 0 when it names no preset of the family.
  const auto mark_number = [](const std::string& mark, int count) {
    // With a count of 6, "NO3" gives 3, while "NO7" and an empty mark give 0. With the audio count
    // of 2, "NO3" gives 0 as well.
    for (int i = 1; i <= count; ++i) {
      if (mark == "NO" + std::to_string(i)) return i;
    }
    return 0;
  };
  const int video = mark_number(st.preset_number_value, 6);
  presets_.emphasize_only(PresetFamily::video, 6, video);
  store.set(settings_key::preset_number, video ? st.preset_number_value : "");
  emphasize_detailed(video == 0);

  const int audio = mark_number(st.preset_number_Audio_value, 2);
  presets_.emphasize_only(PresetFamily::audio, 2, audio);
  store.set(settings_key::preset_number_Audio, audio ? st.preset_number_Audio_value : "");
  // Each family sets the page-kind look in turn, so the audio mark has the last word.
  emphasize_detailed(audio == 0);

  // The emphasis alone reflects only the audio mark, so both marks are tested: with video "NO2"
  // and no audio preset the detailed button is emphasized, yet the key keeps the value stored
  // above.
  if (syousai.emphasized() && video == 0 && audio == 0)
    store.set(settings_key::kihon_mode, "false");
}

}  // namespace vexa
