/*
 * Computes size steps and lays out a view, its backing and its bar together. The step functions
 * only return a height or none; the caller passes an allowed height to the resize.
 */
#include "views/panels.hpp"

#include "core/context.hpp"
#include "ui/element_names.hpp"

namespace vexa::views {

double grow_limit(double home_height, double aspect) {
  return home_height + (aspect == 0.75 ? 90 : 140);
}

std::optional<double> grown_height(double height, double home_height, double aspect) {
  // The current height is tested, not the result, so a step may overshoot: home 120 at aspect 0.75
  // gives limit 210, and 200 still grows to 228. The negated test also turns NaN into no step.
  if (!(height < grow_limit(home_height, aspect))) return std::nullopt;
  return height * size_step_factor;
}

std::optional<double> shrunk_height(double height) {
  if (!(height > shrink_floor_height)) return std::nullopt;
  return height / size_step_factor;
}

void place_at_bottom_left(ui::Element& bar, const ui::Element& backing) {
  bar.set_x(backing.x());
  place_on_bottom_edge(bar, backing);
}

void place_on_bottom_edge(ui::Element& bar, const ui::Element& backing) {
  bar.set_y(backing.y() + backing.height() - bar.height());
}

void resize_panel(ui::Element& view, ui::Element& backing, ui::Element& bar, double height,
                  double aspect) {
  view.set_height(height);
  // Aspect is height over width: 120 / 0.75 gives width 160.
  view.set_width(height / aspect);
  backing.set_width(view.width());
  backing.set_height(view.height());
  // Comes last because it reads the backing's new height.
  place_on_bottom_edge(bar, backing);
}

void send_view_home(Context& ctx) {
  const auto& s = ctx.state;
  const ui::Rect home{s.fast_x, s.fast_y, s.fast_width, s.fast_heght};
  ctx.screen[el::videoCamera].set_rect(home);
  ctx.screen[el::video_mat].set_rect(home);
}

void return_view_home(Context& ctx) {
  const auto& s = ctx.state;
  const ui::Rect home{s.remote_fast_x, s.remote_fast_y, s.remote_fast_width, s.remote_fast_heght};
  ctx.screen[el::videoremote].set_rect(home);
  auto& backing = ctx.screen[el::remotemoni_mat];
  backing.set_rect(home);
  place_at_bottom_left(ctx.screen[el::remote_video_fps_bft_view], backing);
}

}  // namespace vexa::views
