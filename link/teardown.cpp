/*
 * Takes the media link down, returns the broadcast screen to its unconnected state and later words
 * the closing message. The teardown goes in fixed steps: probe connections, streams with their
 * views, remote-assistance elements, shared objects, connections, timers, then controls and
 * settings. The publisher, monitor, return video and channels each drop their own part when
 * called. The closing message is a separate timer tick that reads the connection pointer and the
 * status line to decide whether it is still due.
 */
#include "link/teardown.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

#include "assist/channels.hpp"
#include "assist/return_video.hpp"
#include "broadcast/monitor.hpp"
#include "broadcast/publisher.hpp"
#include "capture/speed_measurement.hpp"
#include "core/context.hpp"
#include "core/retire.hpp"
#include "core/status_line.hpp"
#include "core/text_formats.hpp"
#include "link/messages.hpp"
#include "link/probe.hpp"
#include "platform/video_surface.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/full_screen.hpp"

namespace vexa {

namespace {

void set_visible(ui::Screen& s, ui::Names paths, bool visible) {
  for (const ui::Name p : paths) s[p].set_visible(visible);
}

// Does nothing when the surface service or the view's surface is missing, so the teardown also
// runs where no video was ever shown.
void detach_and_clear(Context& ctx, ui::Name view) {
  auto* surfaces = ctx.svc.surfaces;
  auto* surface = surfaces ? surfaces->surface(view.path) : nullptr;
  if (!surface) return;
  surface->detach();
  surface->clear();
}

void stop(const CoreState::TimerPtr& timer) {
  if (timer) timer->stop();
}

}  // namespace

void Teardown::ns_close_reject() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;

  // 1-2.
  probe_.port_nc_close();
  channels_.pass_first_sync(false);
  s[el::remote_stat_txt].set_text("");

  // 3-5.
  release_views_and_streams();
  hide_remote_assist();

  // 6. Both full-screen modes off, every view and bar back home.
  full_screen_.drop_modes();

  // 7-8.
  speed_test_.reset();
  set_visible(s, {el::window3, el::speed_mat_mc, el::mail_and_copy_window}, false);

  // 9. The connections; the remote-assistance objects die with the publishing one.
  channels_.close_objects();
  // Null when there is no connection; the steps after it must run all the same.
  if (st.nc) st.nc->close();
  retire(ctx_, own_.nc);
  monitor_.close_connection();
  return_video_.close_return_video();

  // 10-13.
  stop_timers();
  reset_controls();
  unlock_settings();
}

// The publisher's and monitor's streams are let go before the first two views are detached, and
// the return stream before the third, so a view is emptied only after its stream.
void Teardown::release_views_and_streams() {
  auto& s = ctx_.screen;
  publisher_.forget_stream();
  monitor_.close_stream();
  detach_and_clear(ctx_, el::videoCamera);
  detach_and_clear(ctx_, el::videoresive);
  return_video_.drop_stream();
  detach_and_clear(ctx_, el::videoremote);

  auto& bar = s[el::remote_video_fps_bft_view];
  const auto& panel = el::remote_video_fps_bft_view;
  for (const ui::Name text : ui::Names{panel.fpsText, panel.bufferLenText, panel.SizeText})
    s[text].set_text("");
  bar.set_visible(false);
  s[el::remotemoni_mat].set_visible(false);
  s[el::moni_mat].set_visible(true);
}

void Teardown::hide_remote_assist() {
  auto& s = ctx_.screen;
  set_visible(s,
              {el::remote_stop_move, el::remote_pointer_l, el::remote_pointer_s, el::remote_text_mc,
               el::remote_pointer_mat_s, el::remote_text_s, el::remote_pointer_mat_r,
               el::remote_text_r, el::remote_gps_msg, el::remote_level},
              false);
  full_screen_.gpsView_visible_false();
  set_visible(s, {el::lock_bt, el::maskmat_mc}, false);
  arrows::Arrow_all_reset(ctx_.screen);
}

void Teardown::stop_timers() {
  auto& st = ctx_.state;
  // The list holds addresses, so the timer handles are not copied. network_close_text_ID is not
  // among them: a closing message already scheduled outlives the teardown.
  for (auto* timer : {&st.updateStreamValues_ID, &st.stopcounter_ID, &st.updateStreamSendValues_ID,
                      &st.connect_eventTimer, &st.connect_eventTimer_fast, &st.pfb_ID,
                      &st.pfb_fpsup_ID, &st.encoderlock_timer_ID}) {
    stop(*timer);
  }
}

void Teardown::reset_controls() {
  auto& s = ctx_.screen;
  publisher_.close_publishing();
  s.set_state(el::setup_mc.passive);
  s.set_state(el::connectButton_mc.connection);
  s.set_state(el::doSubscribe_mc.option);

  for (const ui::Name text :
       ui::Names{el::send_video_fps_bft_q_view.fpsText_send,
                 el::send_video_fps_bft_q_view.bufferLenText_send, el::micsoundlevel_Text,
                 el::resive_video_fps_bft_view.fpsText, el::resive_video_fps_bft_view.bufferLenText,
                 el::send_video_fps_bft_q_view.q_seting_TEXT}) {
    s[text].set_text("");
  }
  s[el::level.mask].set_height(0);  // the meter reads 0
}

void Teardown::unlock_settings() {
  publisher_.unlock_settings();
  ctx_.screen[el::publishName_list].set_enabled(true);
  fontsize(ctx_);  // the title list is styled again
}

void Teardown::network_close_text() {
  auto& st = ctx_.state;
  // Stopped before any return, so the tick does its work once per start whichever branch follows.
  stop(st.network_close_text_ID);
  // A media connection being made or up means the closure was a probe connection's, closed by
  // the connect step: on a slow line the speed test, or the peer's stream, has moved the status
  // line on by now. A loss of the media connection itself tears it down before this runs.
  if (st.nc) return;
  const std::string shown = prompt_text(ctx_);
  // The status line's own text serves as the state: any of these five says more than a general
  // loss would, so it stays. Any other text is replaced below.
  for (std::string_view keep : {link_text::measuring, link_text::ready, link_text::connect_refused,
                                link_text::not_found, link_text::ios_viewer_left}) {
    if (shown == keep) return;
  }
  // With window_fast showing, only the text changes; the encoder lock is released in the other
  // case alone.
  if (!ctx_.screen[el::window_fast].visible()) {
    show_prompt(ctx_, link_text::lost_press_connect);
    publisher_.unencoderlock();
  } else {
    show_prompt(ctx_, link_text::logged_out);
  }
}

}  // namespace vexa
