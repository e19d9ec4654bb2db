/*
 * Plays the peer's stream over its own connection and fits the return view to it. Status events
 * drive the sequence: a successful connect starts a timer, the timer creates the stream and plays
 * it, the play start attaches the picture and replaces the monitor view, and metadata sets the
 * layout. A closed connection or a failed play leads back to the monitor view. The connection and
 * stream are set through own_ and read through ctx_.state, and callbacks compare their object with
 * the current one before acting.
 */
#include "assist/return_video.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "assist/channels.hpp"
#include "assist/peer_values.hpp"
#include "core/context.hpp"
#include "core/list_position.hpp"
#include "core/number_text.hpp"
#include "core/retire.hpp"
#include "core/status_line.hpp"
#include "platform/video_surface.hpp"
#include "ui/element_names.hpp"
#include "views/full_screen.hpp"
#include "views/panels.hpp"
#include "views/view_size.hpp"

namespace vexa {
namespace {

namespace code = platform::rtmp_code;

// Null without a surface service, so callers test the result before using it.
platform::VideoSurface* return_surface(Context& ctx) {
  return ctx.svc.surfaces ? ctx.svc.surfaces->surface(el::videoremote.path) : nullptr;
}

// Frame rate, width and height of the return streams that a slow peer sends.
struct SlowForm {
  double fps, width, height;
};
constexpr SlowForm slow_forms[] = {{7, 384, 216}, {7, 320, 288}, {7, 320, 180},
                                   {7, 320, 240}, {1, 640, 360}, {1, 640, 480}};

}  // namespace

void ReturnVideo::open_return_connection() {
  auto& st = ctx_.state;
  if (!ctx_.svc.rtmp) return;
  own_.nc_remote = ctx_.svc.rtmp->create_connection();
  if (!st.nc_remote) return;
  // Only the current return connection is heard: one this client dropped says nothing more.
  platform::RtmpConnection* connection = st.nc_remote.get();
  connection->on_status = [this, connection](const platform::RtmpStatus& status) {
    if (ctx_.state.nc_remote.get() == connection) ncOnStatus_remote(status);
  };
  // Connecting comes last, when the status callback is already in place to receive the outcome.
  connection->connect(ctx_.screen[el::connect_r_server_text].text());
}

void ReturnVideo::drop_stream() {
  auto& st = ctx_.state;
  if (!st.nsPlayremote) return;
  // The view lets go of the picture before the stream goes away.
  if (auto* surface = return_surface(ctx_); surface && surface->attached()) surface->detach();
  st.nsPlayremote->close();
  retire(ctx_, own_.nsPlayremote);  // its own callback may be running
}

// The stream goes first because it was created on this connection.
void ReturnVideo::close_return_video() {
  auto& st = ctx_.state;
  drop_stream();
  if (st.nc_remote) st.nc_remote->close();
  retire(ctx_, own_.nc_remote);
}

// Both timers are stopped before anything is closed, so neither fires for a stream or connection
// that is gone. The full-screen switch is called only while full screen is on, since here it is
// meant to leave it.
void ReturnVideo::back_to_monitor_view() {
  auto& st = ctx_.state;
  auto& sc = ctx_.screen;
  if (st.updateStreamValues2_ID) st.updateStreamValues2_ID->stop();
  // A playback start still due belonged to the connection that is going.
  if (st.nsPlayremote_timer_ID) st.nsPlayremote_timer_ID->stop();
  sc[el::remote_video_fps_bft_view.fpsText].set_text("");
  sc[el::remote_video_fps_bft_view.bufferLenText].set_text("");
  close_return_video();
  if (st.remote_fullScreen) full_screen_.remote_fullscreen_switch();
  sc[el::remotemoni_mat].set_visible(false);
  sc[el::moni_mat].set_visible(true);
  for (const ui::Name name : ui::Names{el::remote_video_fps_bft_view, el::remote_pointer_mat_r,
                                       el::remote_text_r, el::remote_video_view_updown}) {
    sc[name].set_visible(false);
  }
}

void ReturnVideo::ncOnStatus_remote(const platform::RtmpStatus& status) {
  auto& st = ctx_.state;
  if (status.code == code::connect_success) {
    if (st.nsPlayremote_timer_ID) st.nsPlayremote_timer_ID->start();
    show_prompt(ctx_, st.remote_user + "のストリームに接続中です.");
  } else if (status.code == code::connect_closed) {
    show_prompt(ctx_, st.remote_user + "のストリームが切断されました.");
    // The teardown has to come before the scan: the scan may open a new connection, which a later
    // teardown would close again.
    back_to_monitor_view();
    // A peer still announced is reconnected at once.
    channels_.syncHandler();
  }
  // Failed and Rejected change nothing: the connection object stays until it closes.
}

// Stops its own timer first, so it runs once per successful connect. A stream still present is
// dropped before the new one is created, so two never play side by side.
void ReturnVideo::nsPlayremote_timer() {
  auto& st = ctx_.state;
  if (st.nsPlayremote_timer_ID) st.nsPlayremote_timer_ID->stop();
  if (!st.nc_remote) return;  // gone in the meantime: nothing to play on
  drop_stream();
  own_.nsPlayremote = own_.nc_remote->create_played_stream();
  if (!st.nsPlayremote) return;
  platform::PlayedStream* stream = st.nsPlayremote.get();
  // No playback buffer, which keeps the delay of the live picture low.
  stream->set_buffer_time(0);
  stream->on_status = [this, stream](const platform::RtmpStatus& status) {
    if (ctx_.state.nsPlayremote.get() == stream) nsPlayremoteOnStatus(status);
  };
  stream->on_metadata = [this, stream](const platform::AmfValue& metadata) {
    if (ctx_.state.nsPlayremote.get() == stream) csremoteclient(metadata);
  };
  // Play is requested after both callbacks are set, so early status and metadata are not missed.
  stream->play(st.remote_stream);
}

// The views are swapped only once playback has really started; until then the monitor view stays.
// A missing surface skips the attaching but not the swap.
void ReturnVideo::nsPlayremoteOnStatus(const platform::RtmpStatus& status) {
  auto& st = ctx_.state;
  auto& sc = ctx_.screen;
  if (status.code == code::play_start) {
    show_prompt(ctx_, st.remote_user + "のストリームに接続できました.");
    sc[el::videoremote].set_visible(true);
    if (auto* surface = return_surface(ctx_)) surface->attach(*st.nsPlayremote);
    sc[el::moni_mat].set_visible(false);
    sc[el::remotemoni_mat].set_visible(true);
    if (st.updateStreamValues2_ID) st.updateStreamValues2_ID->start();
  } else if (status.code == code::play_stream_not_found || status.code == code::play_failed) {
    show_prompt(ctx_, st.remote_user + "の映像が受信できません.");
    // No scan here: the next sync of the presence object opens a new connection.
    back_to_monitor_view();
  }
}

// The metadata is stored first, because the size text, the warning and the layout all work from
// the stored values.
void ReturnVideo::csremoteclient(const platform::AmfValue& metadata) {
  read_metadata(metadata);
  auto& st = ctx_.state;
  ctx_.screen[el::remote_video_fps_bft_view.SizeText].set_text(number_text(st.remoteW) + "x" +
                                                               number_text(st.remoteH) + " " +
                                                               number_text(st.remoteF) + "fps");
  warn_slow_peer();
  lay_out_return_view();
}

void ReturnVideo::read_metadata(const platform::AmfValue& metadata) {
  // Publishers write these as numbers or as text ("640"); fields that are absent or hold no
  // finite number keep their previous values.
  const auto number = [&metadata](const char* key) -> std::optional<double> {
    const platform::AmfValue* v = metadata.find(key);
    if (!v) return std::nullopt;
    const double n = v->is_string() ? text_number(v->text()) : v->as_number(unset_number);
    if (!std::isfinite(n)) return std::nullopt;
    return n;
  };
  if (const auto h = number("height")) own_.remoteH = *h;
  if (const auto w = number("width")) own_.remoteW = *w;
  // A rate of 61 or more is ignored and the previous one kept. Others are rounded to one decimal:
  // 29.97 becomes 299.7, then 300.2 with the half added, 300 after floor, and finally 30.
  if (const auto f = number("framerate"); f && *f < 61)
    own_.remoteF = std::floor(*f * 10 + 0.5) / 10;
  view_size_.fit_return_view_home(own_.remoteW, own_.remoteH);
}

// A peer counts as slow only when rate, width and height all equal one entry of the table. The
// rate was rounded before, so 7.04 fps at 320 x 240 is stored as 7 and matches, while 7.1 does
// not.
void ReturnVideo::warn_slow_peer() {
  auto& st = ctx_.state;
  bool slow = false;
  for (const auto& form : slow_forms) {
    slow =
        slow || (st.remoteF == form.fps && st.remoteW == form.width && st.remoteH == form.height);
  }
  if (!slow) return;
  const std::string prompt = prompt_text(ctx_);
  std::string m;
  if (prompt.empty()) {
    m = st.remote_user;
  } else {
    // The warning is appended to the prompt already on screen so that this stays readable. A
    // prompt reporting the successful connection is dropped instead, as the warning takes its
    // place.
    m = (contains(prompt, "に接続できました.") ? std::string() : prompt) + " " + st.remote_user;
  }
  auto& win3 = ctx_.screen[el::window3];
  // With either of these presets selected the user is told to keep the settings; otherwise the
  // advice is to change to low quality before broadcasting.
  const bool light_preset =
      win3[el::window3.video_preset1].emphasized() || win3[el::window3.video_preset4].emphasized();
  m += light_preset
           ? "の受信が低速です.品質設定は,そのままで放送してください."
           : "の受信が低速です.品質設定で低品質(Low quality)に変更してから放送してください.";
  show_prompt(ctx_, m);
}

void ReturnVideo::lay_out_return_view() {
  const auto& st = ctx_.state;
  auto& sc = ctx_.screen;
  auto& backing = sc[el::remotemoni_mat];
  auto& view = sc[el::videoremote];
  auto& bar = sc[el::remote_video_fps_bft_view];
  backing.set_x(st.remote_fast_x);
  backing.set_y(st.remote_fast_y);
  view.set_x(backing.x());
  view.set_y(backing.y());
  // Keeps the picture's proportions at the fixed width: a width of 320 and a 640 x 480 stream give
  // 320 * 480 / 640 = 240. A zero size makes the quotient unusable, so the result is applied only
  // after the check and the view otherwise keeps its former height.
  const double height = st.remote_fast_width * st.remoteH / st.remoteW;
  if (st.remoteH > 0 && st.remoteW > 0 && std::isfinite(height)) view.set_height(height);
  view.set_width(st.remote_fast_width);
  // The backing copies the view's final size, and the bar is placed after that because its
  // position depends on the backing.
  backing.set_width(view.width());
  backing.set_height(view.height());
  views::place_at_bottom_left(bar, backing);

  // In full screen the horizontal position set above is replaced by fast_x for the backing, the
  // up/down control, the view and the bar together, so they stay aligned. The three downward steps
  // follow, starting from this fresh layout each time metadata arrives.
  if (!st.fullScreen) return;
  for (auto* e : {&backing, &sc[el::remote_video_view_updown], &view, &bar}) e->set_x(st.fast_x);
  for (int i = 0; i < 3; ++i) view_size_.remote_video_view_down();
}

}  // namespace vexa
