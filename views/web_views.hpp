#pragma once
// The two web views laid over the screen: the transcoder page over the monitor view, and the
// position map. An empty rectangle hides a web view.

#include "core/context.hpp"

namespace vexa {

// Shown over the monitor view while an MP4 title is converted and neither the settings nor the
// login window is open; with remote assistance on, the page loads unseen.
void webView_visible_true(Context& ctx);
void webView_visible_false(Context& ctx);

}  // namespace vexa
