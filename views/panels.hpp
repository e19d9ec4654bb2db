#pragma once
// Geometry shared by the video-view behaviours: the size-step rule, bar placement and the
// "home" layouts that leaving a mode (and the teardown) put the panels back to.

#include <optional>

namespace vexa {

struct Context;
namespace ui {
class Element;
}

namespace views {

inline constexpr double size_step_factor = 1.14;
inline constexpr double shrink_floor_height = 124;  // a view this low or lower shrinks no more

// A grow step is allowed below home height + 90 for a 4:3 view (aspect exactly 0.75), + 140 else.
double grow_limit(double home_height, double aspect);
// The new height of one step, or none when the step is not allowed.
std::optional<double> grown_height(double height, double home_height, double aspect);
std::optional<double> shrunk_height(double height);

// Bars sit at their backing's bottom-left corner; after a size step only their y follows.
void place_at_bottom_left(ui::Element& bar, const ui::Element& backing);
void place_on_bottom_edge(ui::Element& bar, const ui::Element& backing);

// A view at a new height (width = height / aspect, top-left kept), its backing at the same
// size, its overlay bar on the backing's bottom edge.
void resize_panel(ui::Element& view, ui::Element& backing, ui::Element& bar, double height,
                  double aspect);

// The sent view and its backing at the home size and place.
void send_view_home(Context& ctx);
// The return view, its backing and its overlay bar at the home size and place.
void return_view_home(Context& ctx);

}  // namespace views
}  // namespace vexa
