#pragma once
// The direction words of the arrow protocol and the names built from them: the indicators of
// the field user's arrow panel `Arrow_mc` and the instructor's nine arrow buttons.

#include <array>
#include <string>
#include <string_view>

#include "ui/screen.hpp"

namespace vexa::arrows {

// Written exactly so on the wire ("dwon" for down).
inline constexpr std::array<std::string_view, 8> directions{
    "right", "left", "up", "dwon", "upright", "upleft", "dwonright", "dwonleft"};
inline constexpr std::array<std::string_view, 2> modes{"stop", "move"};

// Every indicator of the arrow panel `Arrow_mc` hidden.
void Arrow_all_reset(ui::Screen& screen);

// "stop_enter" for the centre (empty direction), "stop_dwonleft_enter" otherwise.
std::string indicator(std::string_view mode, std::string_view direction);

// The instructor's arrow buttons and the direction each sends (empty: the centre).
struct Button {
  std::string_view name;
  std::string_view direction;
};
inline constexpr std::array<Button, 9> buttons{{{"Center", ""},
                                                {"Right", "right"},
                                                {"Left", "left"},
                                                {"Up", "up"},
                                                {"Dwon", "dwon"},
                                                {"UpLeft", "upleft"},
                                                {"UpRight", "upright"},
                                                {"DwonRight", "dwonright"},
                                                {"DwonLeft", "dwonleft"}}};

}  // namespace vexa::arrows
