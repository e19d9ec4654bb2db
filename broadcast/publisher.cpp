/*
 * Runs a broadcast from the press of the button to the message that explains its end. publish()
 * takes either start_road() or broadcaster_stop(); a stop with media still queued waits in the
 * stopping phase while stopcounter() polls, and stopPublish() completes it. A refusal by the
 * server and a transcoder failure lead to the same stop, after the flags it reads are set.
 * publish_encode outlives a lost connection, which is how the next start knows to continue the
 * recording.
 */
#include "broadcast/publisher.hpp"

#include <cctype>
#include <string>
#include <string_view>

#include "broadcast/capacity_check.hpp"
#include "broadcast/messages.hpp"
#include "broadcast/monitor.hpp"
#include "broadcast/send_control.hpp"
#include "broadcast/settings_lock.hpp"
#include "broadcast/statistics.hpp"
#include "broadcast/transcoder.hpp"
#include "capture/camera_control.hpp"
#include "capture/capture_config.hpp"
#include "capture/list_select.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/number_text.hpp"
#include "core/remote_send.hpp"
#include "core/retire.hpp"
#include "core/status_line.hpp"
#include "core/title.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/full_screen.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

// A dead stream (the connection stalled, the server stopped reading) must not hold a stop
// forever. The queue holds at most the largest buffer time of the send control (11 s) of media;
// a line that cannot send it in 30 s is not going to, and a live audience has no use for it.
constexpr int drain_limit_ticks = 60;  // of the 500 ms poll

// Servers differ in case ("NetStream.publish.Unauthorized").
bool is_publish_failure(const platform::RtmpStatus& status) {
  constexpr std::string_view prefix = "netstream.publish.";
  // The size test comes first because the loop indexes the code up to the prefix length. At level
  // "error", "NetStream.Publish.BadName" matches; "NetStream.Publish.Start" at level "status" does
  // not.
  if (status.level != "error" || status.code.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(status.code[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void Publisher::enter(Phase phase) {
  phase_ = phase;
  const auto& button = el::doPublish_mc;
  switch (phase) {
    case Phase::closed:
      ctx_.screen.set_state(button.broadcast_passive);
      break;
    case Phase::ready:
      ctx_.screen.set_state(button.broadcast_start);
      break;
    case Phase::on_air:
      ctx_.screen.set_state(button.broadcast_stop);
      break;
    case Phase::stopping:
      ctx_.screen.set_state(button.broadcast_stop_processing);
      break;
  }
}

void Publisher::open_publishing() { enter(Phase::ready); }

void Publisher::give_up() {
  own_.publish_encode = false;
  if (ctx_.svc.recording) ctx_.svc.recording->end();
}

void Publisher::close_publishing() { enter(Phase::closed); }

void Publisher::unlock_settings() { vexa::unlock_settings(ctx_, own_, settings_window_); }

// A press while on air skips the account check, otherwise the user could not stop the broadcast.
// In the closed phase a press that passes the check does nothing.
void Publisher::publish() {
  auto& st = ctx_.state;
  // Another device of this account is on air on the channel: one broadcast per account.
  if (channel_code(ctx_) != "NO" && phase_ != Phase::on_air &&
      (st.myconection_stremed_flag || st.myconection_cpunter >= 1)) {
    show_prompt(ctx_, broadcast_text::already_streaming);
    return;
  }
  if (phase_ == Phase::ready) {
    start_road();
  } else if (stopping_or_on_air()) {
    // During a drain this runs the stop again: it completes at once if the queue has emptied,
    // otherwise the drain count starts over.
    broadcaster_stop();
  }
}

// The title checks come before publish(), so a refused title never goes out. Both refusals pass
// through broadcaster_stop(), which gives them the message and clean-up of an ordinary stop.
void Publisher::start_road() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  platform::RtmpConnection* nc = st.nc.get();
  if (!nc) return;  // not connected: there is nothing to publish on

  s[el::lock_bt].set_visible(true);
  config_.startCamera();

  // Left over from the previous broadcast; a refused_ still set would make the next stop skip its
  // drain.
  refused_ = false;
  start_message_.reset();
  recording_message_.reset();
  own_.nsPublish = nc->create_published_stream();
  st.nsPublish->on_status = [this](const platform::RtmpStatus& status) {
    nsPublishOnStatus(status);
  };
  st.nsPublish->set_buffer_time(5);
  const auto size = capture_size(ctx_);
  const EncoderChoice encoder =
      encoder_choice(lists::selected_data(s[el::window3.video_codec]), size ? size->width : 0);
  st.nsPublish->set_video_settings(encoder.settings);
  own_.videocodecid = encoder.videocodecid;

  const BroadcastTitle title = broadcast_title(ctx_);
  own_.mp4_publishName = is_mp4(title);
  own_.publishName_list_text_text = title.text;
  const std::string channel = channel_code(ctx_);

  // With transcoder_erro and the MP4 flag set, stop_message() picks its text by the last recorded
  // error code: 9 gives maintenance, another code gives not registered.
  if (st.mp4_publishName && !st.FFMPEG_transcodeenabled) {
    own_.transcoder_erro = true;
    broadcaster_stop();
    return;
  }
  if (channel != "NO" && title.text == st.remote_stream) {
    // stop_message() reaches the same-title text only when this flag is false, so an earlier
    // transcoder failure is cleared first.
    own_.transcoder_erro = false;
    broadcaster_stop();
    return;
  }

  // The transcoder's input gets its own name, leaving the plain one for its output: s_name "live1"
  // goes out as "live1_flv".
  own_.publishName_list_name =
      title.s_name + (st.FFMPEG_transcodeenabled && own_.mp4_publishName ? "_flv" : "");
  if (auto* recording = ctx_.svc.recording) {
    recording->on_stopped = [this](platform::RecordingFault fault) { recording_stopped(fault); };
    // A broadcast that comes back after a lost connection goes on in the same recording.
    recording->begin(title.text, st.publish_encode);
  }
  st.nsPublish->publish(st.publishName_list_name, "live");
  const std::string glasses = glasses_code(ctx_);
  if (glasses != "NO") st.encoderlock_timer_ID->start();

  send_metadata();
  if (st.camera) st.nsPublish->attach_camera(st.camera);
  if (st.microphone) st.nsPublish->attach_microphone(st.microphone);

  enter(Phase::on_air);
  s.set_state(el::doSubscribe_mc.active_recive_monitor);
  start_message_ = broadcast_text::start_message(glasses);

  st.myRemoteSO3_setPropertyID->start();
  s.set_state(el::maskmat_mc.red);
  st.updateStreamSendValues_ID->start();

  lock_settings(ctx_, own_);
  // Set only now: recording->begin() above needs the old value, which is still true when the last
  // broadcast was lost rather than stopped.
  own_.publish_encode = true;

  if (st.FFMPEG_transcodeenabled && title.is_live_mp4 == "true")
    capacity_.host02_getconnectioncurrent();
}

void Publisher::send_metadata() {
  auto& st = ctx_.state;
  auto& win3 = ctx_.screen[el::window3];
  auto record = platform::AmfValue::ecma_array();
  record.set("description", st.cname);
  if (st.camera) {
    const std::string hosei = lists::selected_data(win3[el::window3.size_hosei_mc]);
    if (const auto size = capture_size(ctx_)) {
      // Width and height go in as text, and only for the three ratios tested here. At a width of
      // 640, 16:9 gives 360 and 4:3 gives 480; 1:1 keeps the captured height. Another selection
      // leaves both out.
      std::optional<double> height;
      if (hosei == "1:1") height = size->height;
      if (hosei == "16:9") height = size->width * 9.0 / 16;
      if (hosei == "4:3") height = size->width * 3.0 / 4;
      if (height) {
        record.set("width", number_text(size->width));
        record.set("height", number_text(*height));
      }
    }
    record.set("videocodecid", st.videocodecid);
    record.set("framerate", lists::selected_data(win3[el::window3.fps_mc]));
  }
  if (st.microphone) {
    const ui::ListItem* codec = win3[el::window3.audiocodec_mc].selected_item();
    record.set("audiocodecid", codec ? codec->label : std::string());
  }
  st.nsPublish->send("@setDataFrame", {"onMetaData", record});
}

void Publisher::broadcaster_stop() {
  auto& st = ctx_.state;
  if (channel_code(ctx_) != "NO") myRemoteSO_sendgps(ctx_, "gps_cls");
  auto& transcoder = transcoder_;
  webView_visible_false(ctx_);
  transcoder.stop_timers();
  own_.ffmpeg_tanscoderenabled = false;

  // A refused stream counts as empty, because its queue will never drain. The negated test below
  // also sends a length that is not a number to the immediate stop.
  const double queued_s = st.nsPublish && !refused_ ? st.nsPublish->buffer_length() : 0;
  if (!(queued_s > 0)) {
    own_.publish_encode = false;
    stopPublish();
  } else {
    enter(Phase::stopping);
    // Nothing new is sent; what is queued keeps draining.
    st.nsPublish->attach_camera(nullptr);
    st.nsPublish->attach_microphone(nullptr);
    drain_ticks_ = 0;
    st.stopcounter_ID->start();
  }
  // Runs for both outcomes, so the settings are unlocked while the queue still drains.
  unlock_settings();
}

// Counts only ticks that find media queued: 59 of them return and the 60th completes the stop
// whatever is left.
void Publisher::stopcounter() {
  auto& st = ctx_.state;
  const double queued_s = st.nsPublish && !refused_ ? st.nsPublish->buffer_length() : 0;
  if (queued_s > 0 && ++drain_ticks_ < drain_limit_ticks) return;
  st.stopcounter_ID->stop();
  own_.publish_encode = false;
  stopPublish();
}

void Publisher::recording_stopped(platform::RecordingFault fault) {
  const std::string_view text = broadcast_text::recording_stopped(fault);
  // Said after the start message, which still waits for the server.
  if (start_message_)
    recording_message_ = std::string(text);
  else
    show_prompt(ctx_, text);
}

// Runs for an empty queue, after the last poll tick, and for a start refused before publishing. It
// leaves the phase at ready, so the next press can start again.
void Publisher::stopPublish() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  if (ctx_.svc.recording) ctx_.svc.recording->end();
  recording_message_.reset();
  st.stopcounter_ID->stop();  // a stop completed by a second press also ends the poll
  start_message_.reset();
  transcoder_.stop_timers();
  if (st.nsPublish) {
    st.nsPublish->attach_camera(nullptr);
    st.nsPublish->attach_microphone(nullptr);
    st.nsPublish->unpublish();
    st.nsPublish->close();
    st.nsPublish->on_status = nullptr;
    own_.nsPublish.reset();
  }
  s.set_state(el::doSubscribe_mc.passive_recive_monitor);
  enter(Phase::ready);
  s.set_state(el::maskmat_mc.green);

  // The same-title test uses the title as it stands now; the MP4 flag is renewed only after a
  // transcoder failure, the one case in which stop_message() reads it.
  const BroadcastTitle title = broadcast_title(ctx_);
  own_.publishName_list_text_text = title.text;
  if (own_.transcoder_erro) own_.mp4_publishName = is_mp4(title);
  broadcast_text::StopFacts facts;
  facts.transcoder_erro = st.transcoder_erro;
  facts.transcoder_available = st.FFMPEG_transcodeenabled;
  facts.mp4_title = st.mp4_publishName;
  facts.error_code = static_cast<int>(st.FFMPEG_transcode_error);
  facts.remote_assist = channel_code(ctx_) != "NO";
  facts.same_title_as_peer = st.publishName_list_text_text == st.remote_stream;
  show_prompt(ctx_, broadcast_text::stop_message(facts));

  stats_.clear_send_values();
  st.pfb_fpsup_ID->stop();
  st.pfb_ID->stop();

  // The stop message stays: ending the monitor here does not clear the status line.
  monitor_.end_monitor(false);
  // Needed a second time: ending a playing monitor sets its button to active_recive_monitor.
  s.set_state(el::doSubscribe_mc.passive_recive_monitor);

  s[el::lock_bt].set_visible(false);
  s[el::maskmat_mc].set_visible(false);
  arrows::Arrow_all_reset(ctx_.screen);
}

void Publisher::nsPublishOnStatus(const platform::RtmpStatus& status) {
  using namespace platform::rtmp_code;
  if (status.code == publish_start) {
    if (start_message_) show_prompt(ctx_, *start_message_);
    start_message_.reset();
    if (recording_message_) show_prompt(ctx_, *recording_message_);
    recording_message_.reset();
  } else if (is_publish_failure(status)) {
    publish_refused(status);
  } else if (status.code == play_stream_not_found || status.code == play_failed) {
    show_prompt(ctx_, status.description);
  } else if (status.code == buffer_empty) {
    send_control_.buffer_modoshi();
  } else if (status.code == buffer_full) {
    send_control_.buffer_full();
  }
}

void Publisher::publish_refused(const platform::RtmpStatus& status) {
  // Set before the stop, because broadcaster_stop() reads it to skip the drain.
  refused_ = true;
  start_message_.reset();
  // Stopped as a press would (it completes at once: nothing queued will go out), then the
  // server's reason replaces the stop message.
  if (stopping_or_on_air()) broadcaster_stop();
  show_prompt(ctx_, status.description.empty() ? status.code : status.description);
}

void Publisher::auto_publish() {
  ctx_.state.auto_publish_ID->stop();
  // Started by hand in the meantime: here a press would stop it.
  if (stopping_or_on_air()) return;
  publish();
}

void Publisher::encoderlock_timer() {
  ctx_.state.encoderlock_timer_ID->stop();
  if (is_lock_reporting_glasses(glasses_code(ctx_))) {
    encoderlock();
  } else {
    encoderlock_other();
  }
}

void Publisher::encoderlock() { lock_screen(true); }

void Publisher::encoderlock_other() { lock_screen(false); }

// With with_mask false the mask is left as it is, so the announcement reports its present state.
// fullscreen_switch() toggles, hence the test of fullScreen before it.
void Publisher::lock_screen(bool with_mask) {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  if (with_mask) s[el::maskmat_mc].set_visible(true);
  // The announcement reads the mask: shown is the locked state.
  st.myRemoteSO3_setPropertyID->start();
  if (!st.fullScreen) full_screen_.fullscreen_switch();
  webView_visible_false(ctx_);
  s[el::title_info].set_visible(false);
}

void Publisher::unencoderlock() {
  auto& st = ctx_.state;
  ctx_.screen[el::maskmat_mc].set_visible(false);
  st.myRemoteSO3_setPropertyID->start();
  webView_visible_true(ctx_);
  if (st.fullScreen) full_screen_.fullscreen_switch();
}

// Unlike stopPublish() it leaves publish_encode, the recording and the phase alone, so a broadcast
// cut off by a loss can be resumed.
void Publisher::forget_stream() {
  auto& ns = own_.nsPublish;
  if (!ns) return;
  ns->attach_camera(nullptr);
  ns->attach_microphone(nullptr);
  ns->on_status = nullptr;
  ns->close();
  retire(ctx_, ns);
}

void Publisher::transcoder_unavailable(int code) {
  own_.transcoder_erro = true;
  own_.FFMPEG_transcode_error = code;
}

// The flag and code go in first because a stop with nothing queued shows its message before
// publish() returns. For an MP4 title with the transcoder enabled, code 6 gives "Error#1B.".
void Publisher::failure_report(int code) {
  transcoder_unavailable(code);
  if (stopping_or_on_air()) publish();
}

}  // namespace vexa
