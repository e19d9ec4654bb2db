#include "assist/identity.hpp"

#include "core/app.hpp"

namespace vexa {
namespace {

// No selection counts as the "NO" entry: nothing is announced on a channel nobody chose.
std::string selected_data_or_no(const ui::Element& list) {
  const ui::ListItem* item = list.selected_item();
  return item ? item->data : std::string("NO");
}

}  // namespace

std::string user_id(const App& app) { return app.screen["window_fast/userId"].text(); }

std::string channel_code(const App& app) {
  return selected_data_or_no(app.screen["mail_and_copy_window/remote_type"]);
}

std::string glasses_code(const App& app) {
  return selected_data_or_no(app.screen["mail_and_copy_window/grass_type"]);
}

std::string party_tag(const App& app) { return user_id(app) + "_" + channel_code(app); }

bool is_lock_reporting_glasses(const std::string& code) {
  return code == "EMBT30" || code == "EMBT35";
}

}  // namespace vexa
