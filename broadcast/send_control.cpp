/*
 * Adapts what the camera sends to how fast the send buffer empties. A full buffer leads through
 * buffer_full() to chick_Buffertime(), which lowers quality, frame rate or bandwidth depending on
 * the selected mode; an empty one leads to buffer_modoshi(), which raises quality again, while the
 * timer ticks pfb() and pfb_fpsup() continue the climb. The working quality lives in a screen
 * field, so each step takes a fresh Reading and writes its result back there. When stepping down
 * no longer helps, reconnect_ is told.
 */
#include "broadcast/send_control.hpp"

#include <cmath>
#include <iterator>
#include <string>

#include "broadcast/figures.hpp"
#include "capture/camera_control.hpp"
#include "capture/capture_config.hpp"
#include "capture/list_select.hpp"
#include "core/context.hpp"
#include "core/list_position.hpp"
#include "core/reconnect_road.hpp"
#include "core/status_line.hpp"
#include "platform/clock.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

constexpr double step_down_gap_ms = 3000;
constexpr double bandwidth_step_gap_ms = 15000;

// What one check or step reads: the working quality q and frame rate f, the selected quality Q,
// frame rate F, bandwidth B and mode M, and the stream's buffer time T and length L.
struct Reading {
  double q = 0, f = 0, Q = 0, F = 0, B = 0;
  std::string M;
  double T = 0, L = 0;
  bool camera = false;
};

ui::Element& quality_field(Context& ctx) {
  return ctx.screen[el::send_video_fps_bft_q_view.q_seting_TEXT];
}

// A list without a number gives unset_number, a NaN to the isnan tests here; comparisons such as
// r.f < r.F then fail and no step is taken.
double selected_number(Context& ctx, ui::Name list) {
  return lists::selected_number(ctx.screen[list]).value_or(unset_number);
}

Reading read(Context& ctx) {
  Reading r;
  const double q = text_number(quality_field(ctx).text());
  r.q = std::isnan(q) ? 0 : q;  // an empty field counts as 0
  r.f = ctx.state.fps_mc_selectdata_value;
  r.Q = selected_number(ctx, el::window3.qvalue_mc);
  r.F = selected_number(ctx, el::window3.fps_mc);
  r.B = selected_number(ctx, el::window3.bps_mc);
  r.M = lists::selected_data(ctx.screen[el::window3.quority_mc]);
  if (const auto& ns = ctx.state.nsPublish) {
    r.T = ns->buffer_time();
    r.L = ns->buffer_length();
  }
  r.camera = ctx.state.camera != nullptr;
  return r;
}

void set_quality(Context& ctx, Reading& r, double q) {
  r.q = q;
  quality_field(ctx).set_text(number_text(q));
}

void set_buffer_time(Context& ctx, double seconds) {
  if (ctx.state.nsPublish) ctx.state.nsPublish->set_buffer_time(seconds);
}

// False while no time has been noted, so a later bandwidth step waits until an earlier one has set
// its time.
bool since_more_than(Context& ctx, double then_ms, double gap_ms) {
  return !std::isnan(then_ms) && ctx.svc.clock->now_ms() - then_ms > gap_ms;
}

std::string q_text(double q) { return number_text(q); }

// The frame rates the send control moves between, highest first.
constexpr double fps_ladder[] = {30, 24, 15, 7, 1};

// One rung down (or up) from f; f itself at the end of the ladder or off it.
double fps_step(double f, bool down) {
  constexpr int rungs = static_cast<int>(std::size(fps_ladder));
  for (int i = 0; i < rungs; ++i) {
    if (fps_ladder[i] != f) continue;
    const int next = down ? i + 1 : i - 1;
    return next >= 0 && next < rungs ? fps_ladder[next] : f;
  }
  return f;
}

}  // namespace

void SendControl::forget_step_down() { own_.buffer_ivent_gasits_endDate = unset_number; }

void SendControl::buffer_full() {
  auto& G = own_.buffer_ivent_gasits_endDate;
  const double now = ctx_.svc.clock->now_ms();
  // The time moves only when a check passes, so a burst of statuses gives one check and the next
  // comes more than 3 s later.
  if (!std::isnan(G) && !(now - G > step_down_gap_ms)) return;
  G = now;
  chick_Buffertime();
}

void SendControl::chick_Buffertime() {
  auto& st = ctx_.state;
  Reading r = read(ctx_);
  // One decimal keeps tiny overruns from counting: against a buffer time of 5, a length of 5.04
  // rounds to 5 and does nothing, 5.06 rounds to 5.1 and steps down.
  if (!(r1(r.T) < r1(r.L))) return;

  // 1. Quality first, with a longer buffer; at the bottom of the image-priority ladder, give up.
  if (r.q > 10) {
    // r.q is lowered along with the field, so step 2 tests the new value: 20 becomes 10 and skips
    // the frame-rate trade.
    set_quality(ctx_, r, r.q - 10);
    show_prompt(ctx_, "品質を" + q_text(r.q) + "にしました.");
    if (r.T < 11) set_buffer_time(ctx_, r.T + 1);
  } else if (r.f == 1 && r.M == "Image priority" && r.camera) {
    show_prompt(ctx_, "回線速度が低下したので、映像の送信を一時停止しました");
    if (st.nsPublish) st.nsPublish->attach_camera(nullptr);
    reconnect_.line_gave_out();
    return;
  }

  // 2. Image priority: a long queue trades frame rate for the selected quality.
  if (r.M == "Image priority" && r.q > 10 && r.camera) {
    // ReStart_ID allows one trade per run of the timer. With q now 50, L 6 and f 30, quality
    // returns to the selected Q and the frame rate drops to 24.
    if (r.L > 5 && r.q < 60 && r.f != 1 && !st.ReStart_ID->running()) {
      set_quality(ctx_, r, r.Q);
      const double next_fps = fps_step(r.f, true);
      if (next_fps != r.f) {
        config_.set_frame_rate(next_fps);
        show_prompt(ctx_, "品質を" + q_text(r.q) + "に,フレームを" + number_text(next_fps) +
                              "fpsにダウンしました.");
      }
      st.ReStart_ID->start();
      apply_capture_mode(ctx_);
      if (!st.pfb_fpsup_ID->running()) st.pfb_fpsup_ID->start();
      if (st.pfb_ID->running()) st.pfb_ID->stop();
    }
    apply_bandwidth_and_quality(ctx_, 0, static_cast<int>(r.q));
  }

  // 3. to 6. Motion priority: the bandwidth ladder 1450 -> 1250 -> 1024 -> reconnect.
  if (r.M != "Motion priority") {
    if (r.M == "Custom" && r.camera) apply_bandwidth_and_quality(ctx_, r.B, static_cast<int>(r.q));
    return;
  }
  set_quality(ctx_, r, 0);
  auto& bps = ctx_.screen[el::window3.bps_mc];
  auto& U = own_.buffer_ivent_ugoki_startDate;
  if (r.B == 1450 && r.camera && r.L >= 5) {
    bps.set_selected_index(3);
    r.B = selected_number(ctx_, el::window3.bps_mc);
    apply_bandwidth_and_quality(ctx_, 1250, 0);
    set_quality(ctx_, r, 0);
    // Noting the time keeps the 1250 test below from passing in this same call, although the
    // bandwidth was just read again; the next rung needs more than 15 s.
    U = ctx_.svc.clock->now_ms();
    show_prompt(ctx_, "帯域を1.3Mb/sにダウンしました.");
  }
  if (r.B == 1250 && r.camera && since_more_than(ctx_, U, bandwidth_step_gap_ms) && r.L >= 5) {
    bps.set_selected_index(4);
    r.B = selected_number(ctx_, el::window3.bps_mc);
    // 1000, not 1024: the ladder's last step is a round megabit.
    apply_bandwidth_and_quality(ctx_, 1000, 0);
    set_quality(ctx_, r, 0);
    show_prompt(ctx_, "帯域を1.0Mb/sにダウンしました.");
  }
  if (r.B == 1024 && r.camera && since_more_than(ctx_, U, bandwidth_step_gap_ms) && r.L >= 9) {
    reconnect_.line_gave_out();
  }
}

void SendControl::buffer_modoshi() {
  auto& st = ctx_.state;
  Reading r = read(ctx_);
  if (r.M == "Image priority" && r.camera) {
    // pfb_ID spaces the raises: each starts it and its tick comes back here, so 30 climbs to 40,
    // then 50, while the queue is empty and q is below Q.
    if (r.q < r.Q && r1(r.L) == 0 && !st.pfb_ID->running() && r.q < 90) {
      st.pfb_ID->start();
      set_quality(ctx_, r, r.q + 10);
      set_buffer_time(ctx_, 5);
      if (r.f == 1 && r.q > 10) {
        show_prompt(ctx_, "品質を" + q_text(r.q) + "に,BufferTimeを5秒,1fpsで映像送信中.");
        // At 1 fps chick_Buffertime() may have detached the camera from the stream; this resumes
        // the picture.
        if (st.nsPublish && st.camera) st.nsPublish->attach_camera(st.camera);
      } else {
        show_prompt(ctx_, "品質を" + q_text(r.q) + "に,BufferTimeを5秒にしました.");
      }
    }
    apply_bandwidth_and_quality(ctx_, 0, static_cast<int>(r.q));
  }
  if (r.M == "Custom" && r.camera) apply_bandwidth_and_quality(ctx_, r.B, static_cast<int>(r.Q));
  if (r.M == "Motion priority") set_quality(ctx_, r, 0);
}

void SendControl::pfb() {
  // Stopped first, because buffer_modoshi() raises nothing while this timer runs.
  ctx_.state.pfb_ID->stop();
  buffer_modoshi();
}

void SendControl::restart_publish() { ctx_.state.ReStart_ID->stop(); }

void SendControl::pfb_fpsup() {
  auto& st = ctx_.state;
  Reading r = read(ctx_);
  // Frame rate climbs only once quality is back at the selected value and the queue is empty, one
  // rung a tick: 15 goes to 24.
  if (!(r.q == r.Q && r.L == 0 && r.f < r.F)) return;
  const double next_fps = fps_step(r.f, false);
  if (next_fps != r.f) {
    config_.set_frame_rate(next_fps);
    show_prompt(ctx_, "フレームを" + number_text(next_fps) + "fpsにアップしました.");
    if (next_fps == 30) st.pfb_fpsup_ID->stop();
  }
  set_quality(ctx_, r, r.Q);
  apply_capture_mode(ctx_);
}

}  // namespace vexa
