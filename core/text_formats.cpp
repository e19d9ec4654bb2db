/*
 * Applies the shared text formats held in the state to the controls on the screen in two passes.
 * The first walks the settings window's control table and picks formats by style group; the second
 * walks a local rule table for the other windows. It writes element properties and leaves the
 * state alone, so a repeated run makes the same assignments.
 */
#include "core/text_formats.hpp"

#include <initializer_list>

#include "core/settings_window_table.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void fontsize(Context& ctx) {
  auto& s = ctx.screen;
  const auto& st = ctx.state;
  struct Rule {
    ui::Names paths;
    // Dereferenced without a check, so each rule needs a normal format; the pointers lead to
    // formats in the state, which outlives the call.
    const ui::TextFormat* normal;
    const ui::TextFormat* disabled;  // null: not set
    bool list_rows;                  // open-list rows 40 units high
  };
  // Naming tf2 twice gives the disabled state the same format as the normal one, whereas a null
  // leaves the disabled format untouched.
  const Rule rules[] = {
      {{el::publishName_list}, &st.tf2, &st.tf2_disenabled, true},
      {{el::mail_and_copy_window.broadcastautomode_mc, el::mail_and_copy_window.limit_mc},
       &st.tf2,
       nullptr,
       true},
      {{el::mail_and_copy_window.secure_mc, el::mail_and_copy_window.remote_type,
        el::mail_and_copy_window.grass_type},
       &st.tf2,
       &st.tf2,
       true},
      {{el::mail_and_copy_window.broadcaster_url_bt}, &st.tf3, &st.tf3_disenabled, false},
      {{el::mail_and_copy_window.player_url_bt}, &st.tf3, nullptr, false},
      {{el::error_msg.msg_ok}, &st.tf2, &st.tf2_disenabled, false},
      {{el::connect_server_text, el::connect_r_server_text, el::window_fast.userId,
        el::window_fast.Passwordtext, el::window_fast.server_url,
        el::remote_text_s.remote_text_s_input},
       &st.tf,
       nullptr,
       false},
  };
  // The settings window's controls by their style group; the other windows by the rules.
  for (const auto& c : settings_window::controls) {
    auto& e = s[c.name];
    switch (c.style) {
      case settings_window::Style::list:
        e.set_format(st.tf2);
        e.set_disabled_format(st.tf2_disenabled);
        e.set_row_height(40);
        break;
      case settings_window::Style::quick_choice:
        e.set_format(st.tf3);
        e.set_disabled_format(st.tf3_disenabled);
        break;
      case settings_window::Style::button:
        e.set_format(st.tf2);
        e.set_disabled_format(st.tf2_disenabled);
        break;
      // Controls of this group keep the formats and row height they already have.
      case settings_window::Style::none:
        break;
    }
  }
  for (const Rule& r : rules) {
    for (const ui::Name p : r.paths) {
      auto& e = s[p];
      e.set_format(*r.normal);
      if (r.disabled) e.set_disabled_format(*r.disabled);
      if (r.list_rows) e.set_row_height(40);
    }
  }
}

}  // namespace vexa
