#pragma once
// The direction words of the arrow protocol and the names built from them: the indicators of
// the field user's arrow panel `Arrow_mc` and the instructor's nine arrow buttons.

#include <array>
#include <string>
#include <string_view>

#include "ui/element_names.hpp"
#include "ui/screen.hpp"

namespace vexa::arrows {

// Written exactly so on the wire ("dwon" for down).
inline constexpr std::array<std::string_view, 8> directions{
    "right", "left", "up", "dwon", "upright", "upleft", "dwonright", "dwonleft"};
inline constexpr std::array<std::string_view, 2> modes{"stop", "move"};

// The indicators of `Arrow_mc`, by mode (stop, move), then the centre and each of `directions`.
inline constexpr std::array<ui::Name, 18> indicators{
    {el::Arrow_mc.stop_enter, el::Arrow_mc.stop_right_enter, el::Arrow_mc.stop_left_enter,
     el::Arrow_mc.stop_up_enter, el::Arrow_mc.stop_dwon_enter, el::Arrow_mc.stop_upright_enter,
     el::Arrow_mc.stop_upleft_enter, el::Arrow_mc.stop_dwonright_enter,
     el::Arrow_mc.stop_dwonleft_enter, el::Arrow_mc.move_enter, el::Arrow_mc.move_right_enter,
     el::Arrow_mc.move_left_enter, el::Arrow_mc.move_up_enter, el::Arrow_mc.move_dwon_enter,
     el::Arrow_mc.move_upright_enter, el::Arrow_mc.move_upleft_enter,
     el::Arrow_mc.move_dwonright_enter, el::Arrow_mc.move_dwonleft_enter}};
constexpr ui::Name indicator_element(std::size_t mode, std::size_t direction_or_centre) {
  return indicators[mode * (directions.size() + 1) + direction_or_centre];
}

// Every indicator of the arrow panel `Arrow_mc` hidden.
void Arrow_all_reset(ui::Screen& screen);

// "stop_enter" for the centre (empty direction), "stop_dwonleft_enter" otherwise.
std::string indicator(std::string_view mode, std::string_view direction);

// Calls f(button, direction) for each of the instructor's arrow buttons with the direction it
// sends (empty: the centre). Each button comes as its own type, so its states stay checked.
template <class F>
void for_each_button(F&& f) {
  const auto& p = el::remote_stop_move;
  f(p.Center, "");
  f(p.Right, "right");
  f(p.Left, "left");
  f(p.Up, "up");
  f(p.Dwon, "dwon");
  f(p.UpLeft, "upleft");
  f(p.UpRight, "upright");
  f(p.DwonRight, "dwonright");
  f(p.DwonLeft, "dwonleft");
}

}  // namespace vexa::arrows
