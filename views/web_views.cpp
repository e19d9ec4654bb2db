/*
 * Shows the transcoder page by giving it the monitor view's rectangle and hides it by emptying
 * that rectangle.
 */
#include "views/web_views.hpp"

#include "core/identity.hpp"
#include "core/title.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void webView_visible_true(Context& ctx) {
  auto& st = ctx.state;
  auto& s = ctx.screen;
  if (!st.webView || !st.ffmpeg_tanscoderenabled || s[el::window3].visible() ||
      s[el::window_fast].visible() || broadcast_title(ctx).is_live_mp4 != "true") {
    return;
  }
  const ui::Rect r = s[el::videoresive].rect();
  st.webView->set_rect(r.x, r.y, r.width, r.height);
  // The full size is set first, then emptied again at once unless the channel code is "NO".
  if (channel_code(ctx) != "NO") webView_visible_false(ctx);
}

void webView_visible_false(Context& ctx) {
  if (ctx.state.webView) ctx.state.webView->set_rect(0, 0, 0, 0);
}

}  // namespace vexa
