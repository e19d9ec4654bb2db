#include "core/identity.hpp"

#include "core/context.hpp"
#include "ui/element_names.hpp"

namespace vexa {
namespace {

// No selection counts as the "NO" entry: nothing is announced on a channel nobody chose.
std::string selected_data_or_no(const ui::Element& list) {
  const ui::ListItem* item = list.selected_item();
  return item ? item->data : std::string("NO");
}

}  // namespace

std::string user_id(const Context& ctx) { return ctx.screen[el::window_fast.userId].text(); }

std::string channel_code(const Context& ctx) {
  return selected_data_or_no(ctx.screen[el::mail_and_copy_window.remote_type]);
}

std::string glasses_code(const Context& ctx) {
  return selected_data_or_no(ctx.screen[el::mail_and_copy_window.grass_type]);
}

std::string party_tag(const Context& ctx) { return user_id(ctx) + "_" + channel_code(ctx); }

std::string own_stream_name(const Context& ctx) { return ctx.state.publishName_list_name; }

bool is_lock_reporting_glasses(const std::string& code) {
  return code == "EMBT30" || code == "EMBT35";
}

// The views point into the caller's text, which must outlive the result. "a;" gives an empty
// stream part, which is not the same as none.
SlotName split_slot_name(std::string_view slot) {
  const auto first = slot.find(';');
  if (first == std::string_view::npos) return {slot, std::nullopt};
  std::string_view rest = slot.substr(first + 1);
  return {slot.substr(0, first), rest.substr(0, rest.find(';'))};
}

// An empty user id is found in every tag, so peer() is then false for all of them.
bool Viewpoint::own(std::string_view tag) const {
  return tag.find(user_id) != std::string_view::npos;
}

bool Viewpoint::on_my_channel(std::string_view tag) const {
  return tag.find("_" + channel_code) != std::string_view::npos;
}

Viewpoint viewpoint(const Context& ctx) { return {user_id(ctx), channel_code(ctx)}; }

}  // namespace vexa
