/*
 * Binds pointer events on named screen elements to the behaviour objects that act on them.
 * Hovering goes to bars, which shows or hides controls, while clicks go to size or full_screen.
 * The handlers hold this, so the object must stay in place for as long as the screen can deliver
 * events.
 */
#include "views/views.hpp"

#include <functional>
#include <initializer_list>
#include <string_view>

#include "core/app.hpp"

namespace vexa {

void ViewsBehaviours::wire() {
  auto& sc = app.screen;
  using ui::EventType;
  const auto attach = [&sc](std::string_view path, std::initializer_list<EventType> types,
                            std::function<void()> handler) {
    // Each event type gets its own copy of the handler, so nothing refers to the local attach once
    // wire() returns. The event's data is dropped, as the handlers take no arguments.
    for (const auto type : types) sc.on(path, type, [handler](const ui::UiEvent&) { handler(); });
  };

  const auto send_on = [this] { bars.send_video_fps_bft_q_view_enabled(); };
  const auto send_off = [this] { bars.send_video_fps_bft_q_view_disabled(); };
  // Move is bound as well as over, so the show call repeats while the pointer travels across the
  // picture.
  attach("video_mat", {EventType::move, EventType::over}, send_on);
  attach("send_video_fps_bft_q_view", {EventType::over}, send_on);
  attach("send_video_view_updown", {EventType::over}, send_on);
  // The bars share the picture's out handler, so going from picture to bar runs both a hide and a
  // show call.
  for (const auto path : {"video_mat", "send_video_fps_bft_q_view", "send_video_view_updown"}) {
    attach(path, {EventType::out}, send_off);
  }
  attach("send_video_fps_bft_q_view/fullscreen_bt", {EventType::click},
         [this] { full_screen.fullscreen_switch(); });
  attach("send_video_view_updown/up", {EventType::click}, [this] { size.send_video_view_up(); });
  attach("send_video_view_updown/down", {EventType::click},
         [this] { size.send_video_view_down(); });
  attach("send_video_view_updown/valpha", {EventType::click},
         [this] { size.send_video_view_updown_valpha(); });

  const auto monitor_on = [this] { bars.resive_video_fps_bft_view_enabled(); };
  const auto monitor_off = [this] { bars.resive_video_fps_bft_view_disabled(); };
  // A double click on the monitor picture also shows its bar.
  attach("moni_mat", {EventType::over, EventType::double_click}, monitor_on);
  attach("resive_video_fps_bft_view", {EventType::over}, monitor_on);
  attach("moni_mat", {EventType::out}, monitor_off);
  attach("resive_video_fps_bft_view", {EventType::out}, monitor_off);

  for (const auto path :
       {"remotemoni_mat", "remote_video_fps_bft_view", "remote_video_view_updown"}) {
    attach(path, {EventType::over}, [this] { bars.remote_video_fps_bft_view_enabled(); });
    attach(path, {EventType::out}, [this] { bars.remote_video_fps_bft_view_disabled(); });
  }
  attach("remote_video_fps_bft_view/fullscreen_bt", {EventType::click},
         [this] { full_screen.remote_fullscreen_switch(); });
  attach("remote_video_view_updown/up", {EventType::click},
         [this] { size.remote_video_view_up(); });
  attach("remote_video_view_updown/down", {EventType::click},
         [this] { size.remote_video_view_down(); });
  attach("remote_video_view_updown/valpha", {EventType::click},
         [this] { size.remote_video_view_updown_valpha(); });

  // A null timer is skipped silently, so the timer must exist before this runs.
  if (auto* timer = app.state.send_video_view_updown_visible_timer_ID.get()) {
    timer->set_handler([this] { bars.send_video_view_updown_visible_timer_func(); });
  }
}

}  // namespace vexa
