/*
 * Plays the running broadcast back to its sender over a connection of its own. A button press
 * opens the connection, its success status creates the stream and starts playing, and a failed
 * play or another press drops both again. The statistics timer and the button state change
 * together with the stream. Fields are written through own_ and read back through ctx_.state,
 * which show the same objects.
 */
#include "broadcast/monitor.hpp"

#include "broadcast/messages.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/retire.hpp"
#include "core/status_line.hpp"
#include "core/title.hpp"
#include "share/share_window.hpp"
#include "ui/element_names.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

platform::VideoSurface* monitor_surface(Context& ctx) {
  return ctx.svc.surfaces ? ctx.svc.surfaces->surface(el::videoresive.path) : nullptr;
}

bool transcoded_title(const Context& ctx) {
  return ctx.state.FFMPEG_transcodeenabled && broadcast_title(ctx).is_live_mp4 == "true";
}

}  // namespace

void Monitor::subscribe() {
  auto& s = ctx_.screen;
  const auto& publish = el::doPublish_mc;
  const auto& monitor = el::doSubscribe_mc;
  // Read once, before anything changes it, so one press cannot both start and end the monitor.
  const auto state = s.state(monitor);
  if (s.in_state(publish.broadcast_stop) || s.in_state(publish.broadcast_stop_processing)) {
    if (state == monitor.active_recive_monitor) start_monitor();
    if (state == monitor.stop_recive_monitor) end_monitor(true);
  } else if (state == monitor.option) {
    share_window_.mail_and_copyopen();
  }
}

void Monitor::start_monitor() {
  auto& st = ctx_.state;
  if (!ctx_.svc.rtmp) return;
  // A press before the last one connected opens another connection in its place.
  own_.nc_r = ctx_.svc.rtmp->create_connection();
  // Set before connect(), since playback begins only when this handler sees the success status;
  // until then the button keeps its state.
  st.nc_r->on_status = [this](const platform::RtmpStatus& status) { ncOnStatus_r(status); };
  st.nc_r->connect(ctx_.screen[el::connect_r_server_text].text());
  if (prompt_text(ctx_) == broadcast_text::no_picture_on_monitor) show_prompt(ctx_, "");
  if (transcoded_title(ctx_)) webView_visible_false(ctx_);
}

void Monitor::ncOnStatus_r(const platform::RtmpStatus& status) {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  // nc_r is empty once the monitor was ended while connecting; a late success must not start
  // playback.
  if (status.code != platform::rtmp_code::connect_success || !st.nc_r) return;
  s.set_state(el::doSubscribe_mc.stop_recive_monitor);
  own_.nsPlay = own_.nc_r->create_played_stream();
  st.nsPlay->on_status = [this](const platform::RtmpStatus& s) { nsPlayOnStatus(s); };
  st.nsPlay->client.clear();
  // With remote assistance the picture comes at once; alone, a tenth of a second smooths it.
  st.nsPlay->set_buffer_time(channel_code(ctx_) != "NO" ? 0 : 0.1);
  // The plain s_name, without the "_flv" that Publisher::start_road() appends for the transcoder's
  // input: "live1_flv" goes out, "live1" is played.
  st.nsPlay->play(broadcast_title(ctx_).s_name);
  if (auto* surface = monitor_surface(ctx_)) surface->attach(*st.nsPlay);
  st.updateStreamValues_ID->start();
  for (const ui::Name hidden :
       ui::Names{el::remote_video_fps_bft_view, el::videoremote, el::remotemoni_mat})
    s[hidden].set_visible(false);
  s[el::moni_mat].set_visible(true);
}

void Monitor::nsPlayOnStatus(const platform::RtmpStatus& status) {
  using namespace platform::rtmp_code;
  if (status.code != play_stream_not_found && status.code != play_failed) return;
  show_prompt(ctx_, broadcast_text::no_picture_on_monitor);
  drop_playback();
}

void Monitor::end_monitor(bool clear_status) {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  const bool playing = st.nsPlay || s.in_state(el::doSubscribe_mc.stop_recive_monitor);
  if (!playing) {
    // Still connecting: the monitor must not start after its broadcast has ended.
    if (st.nc_r) {
      st.nc_r->close();
      own_.nc_r.reset();
    }
    // Returns before drop_playback(), so button, picture and status line stay as they are.
    return;
  }
  if (transcoded_title(ctx_)) webView_visible_true(ctx_);
  drop_playback();
  if (clear_status) show_prompt(ctx_, "");
  if (ctx_.state.nsPlayremote) {  // a return video plays: it shows again
    s[el::videoremote].set_visible(true);
    s[el::remotemoni_mat].set_visible(true);
  }
}

// The handler goes first so that closing reports nothing back to the monitor. Runs before
// close_connection(), because the stream belongs to that connection.
void Monitor::close_stream() {
  auto& ns = own_.nsPlay;
  if (!ns) return;
  ns->on_status = nullptr;
  ns->close();
  retire(ctx_, ns);
}

void Monitor::close_connection() {
  auto& nc = own_.nc_r;
  if (!nc) return;
  nc->on_status = nullptr;
  nc->close();
  retire(ctx_, nc);
}

// Also serves a failed play, so it leaves the status line alone: nsPlayOnStatus() has just put its
// message there.
void Monitor::drop_playback() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  if (auto* surface = monitor_surface(ctx_)) {
    surface->detach();
    surface->clear();
  }
  if (st.nsPlay) {
    st.nsPlay->on_status = nullptr;
    st.nsPlay->close();
    own_.nsPlay.reset();
  }
  s.set_state(el::doSubscribe_mc.active_recive_monitor);
  st.updateStreamValues_ID->stop();
  s[el::resive_video_fps_bft_view.fpsText].set_text("");
  s[el::resive_video_fps_bft_view.bufferLenText].set_text("");
  if (st.nc_r) {
    st.nc_r->on_status = nullptr;
    st.nc_r->close();
    own_.nc_r.reset();
  }
}

}  // namespace vexa
