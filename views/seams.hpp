#pragma once
// Calls from the video views into a subsystem whose code lands on another branch. Empty until
// its owner fills it in its bundle's wire(); the lead then replaces the use with the direct call
// named beside it. (Hiding the transcoder view and closing the map view go through the core's
// seams, which carry the same calls.)

#include <functional>

namespace vexa {

struct ViewsSeams {
  // views/full_screen.cpp, leaving field-user mode: the transcoder's webView_visible_true().
  std::function<void()> webView_visible_true;
};

}  // namespace vexa
