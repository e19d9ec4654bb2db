/*
 * Moves values between the share window's controls, the settings and the link functions. A share
 * action gathers the screen, the state and the clock into one ShareInputs, has the link and its
 * hand-off made from it, notes expiry and link in the shared ShareState, and passes the result to
 * the clipboard and the system. It ends by closing the window, and closing is what saves the three
 * list positions.
 */
#include "share/share_window.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/context.hpp"
#include "core/settings_store.hpp"
#include "core/text_formats.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "share/selected_title.hpp"
#include "ui/element_names.hpp"

namespace vexa {
namespace {

ui::Element& window(Context& ctx) { return ctx.screen[el::mail_and_copy_window]; }

// A list with no selection gives an empty text, which minutes_of reads as 0.
std::string selected_data(const ui::Element& list) {
  const ui::ListItem* item = list.selected_item();
  return item ? item->data : std::string();
}

// The lifetime list carries minutes as text; an entry that is not a number gives no extra time.
double minutes_of(const std::string& text) {
  double minutes = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // The whole text has to be a number: "60" gives 60, but "60min" stops at the "m" and gives 0.
  return res.ec == std::errc() && res.ptr == text.data() + text.size() ? minutes : 0;
}

}  // namespace

void ShareWindow::mail_and_copyopen() {
  ctx_.screen[el::title_info].set_visible(false);
  window(ctx_).set_visible(true);
  auto& title = ctx_.screen[el::mail_and_copy_window.title_option];
  title.set_text("【 " + selected_title(ctx_).label + " 】");
  title.set_format(ctx_.state.tf5);
}

void ShareWindow::mail_and_copyclose() {
  auto& box = window(ctx_);
  box.set_visible(false);
  ctx_.screen[el::title_info].set_visible(true);
  const auto position = [&box](ui::Name list) {
    // A negative index is saved as "0", the first entry.
    return std::to_string(std::max(0, box[list].selected_index()));
  };
  auto& settings = settings_;
  settings.set("remote_type_data", position(el::mail_and_copy_window.remote_type));
  settings.set("grass_type_data", position(el::mail_and_copy_window.grass_type));
  settings.set("broadcastautomode", position(el::mail_and_copy_window.broadcastautomode_mc));
  settings.flush();
}

void ShareWindow::player_url_bt_function() {
  auto& box = window(ctx_);
  box[el::mail_and_copy_window.player_url_bt].set_selected(true);
  box[el::mail_and_copy_window.broadcaster_url_bt].set_selected(false);
  // Undoes the lock set by broadcaster_url_bt_function; the list stays on the first entry it was
  // put on there.
  box[el::mail_and_copy_window.secure_mc].set_enabled(true);
  fontsize(ctx_);
}

void ShareWindow::broadcaster_url_bt_function() {
  auto& box = window(ctx_);
  box[el::mail_and_copy_window.broadcaster_url_bt].set_selected(true);
  box[el::mail_and_copy_window.player_url_bt].set_selected(false);
  // The remote-assist link carries no secure choice, so the list goes back to its first entry and
  // is locked.
  box[el::mail_and_copy_window.secure_mc].set_selected_index(0);
  box[el::mail_and_copy_window.secure_mc].set_enabled(false);
  fontsize(ctx_);
}

ShareInputs ShareWindow::current_inputs() const {
  auto& box = ctx_.screen[el::mail_and_copy_window];
  const SelectedTitle title = selected_title(ctx_);
  ShareInputs in;
  // Only this button is asked: when it is not selected, the link is a remote-assist one.
  in.kind = box[el::mail_and_copy_window.player_url_bt].selected() ? LinkKind::viewer
                                                                   : LinkKind::remote_assist;
  in.now_ms = ctx_.svc.clock->now_ms();
  in.limit_minutes = minutes_of(selected_data(box[el::mail_and_copy_window.limit_mc]));
  in.apikey = ctx_.state.apikey;
  in.stream_name = title.stream_name;
  in.secure_choice = selected_data(box[el::mail_and_copy_window.secure_mc]);
  in.title_label = title.label;
  in.user_name = ctx_.screen[el::window_fast.userId].text();
  in.server_address = ctx_.state.signed_in_address;
  // The sign-in's own request says which scheme reached the service (an address typed with its
  // own scheme keeps it all the same).
  in.scheme = std::string_view(ctx_.state.url_text).substr(0, 8) == "https://" ? WebScheme::https
                                                                               : WebScheme::http;
  in.channel_index = std::max(0, box[el::mail_and_copy_window.remote_type].selected_index());
  return in;
}

void ShareWindow::share(ShareChannel channel) {
  // Read once, so that the link, its expiry and the title saved below come from the same moment
  // and selection.
  const ShareInputs in = current_inputs();
  const ShareLink link = make_share_link(in);
  own_.unix_time = link.expiry_s;
  own_.play_url = link.link;
  const ShareHandOff out = hand_off(channel, in.kind, link);
  // The clipboard and the link opener may be absent; the step is then skipped, and the window
  // still saves and closes.
  if (ctx_.svc.clipboard) ctx_.svc.clipboard->set_text(out.clipboard);
  // Opening is fire and forget: the system reports nothing back that the window could use.
  if (out.url && ctx_.svc.links) ctx_.svc.links->open(*out.url);
  // The title is remembered by its stream name, not by its position in the list.
  settings_.set("publishName_list_data", in.stream_name);
  settings_.flush();
  mail_and_copyclose();
}

}  // namespace vexa
