#pragma once
// The share window `mail_and_copy_window`: the link choice, the six share channels, and the
// remote-assist choices saved when the window closes.

#include "share/share_links.hpp"
#include "ui/element_names.hpp"

namespace vexa {

struct Context;
struct ShareState;
class SettingsStore;

class ShareWindow {
 public:
  ShareWindow(Context& ctx, ShareState& own, SettingsStore& settings)
      : ctx_(ctx), own_(own), settings_(settings) {}

  void mail_and_copyopen();
  void mail_and_copyclose();

  void player_url_bt_function();
  void broadcaster_url_bt_function();

  void mailto() { share(ShareChannel::mailto); }
  void clipcopy() { share(ShareChannel::clipcopy); }
  void sms() { share(ShareChannel::sms); }
  void line() { share(ShareChannel::line); }
  void facebook() { share(ShareChannel::facebook); }
  void twittet() { share(ShareChannel::twittet); }

  // The values a share action would use now (chosen link kind, clock, lists, sign-in).
  ShareInputs current_inputs() const;

 private:
  void share(ShareChannel channel);

  Context& ctx_;
  ShareState& own_;
  SettingsStore& settings_;
};

}  // namespace vexa
