/*
 * Gives the listed controls their text formats from one table of rules. A rule joins a group of
 * screen paths with a normal format, an optional disabled format and a flag for the row height,
 * and one nested loop applies it. The formats are read from the shared state at the time of the
 * call, so a repeated call applies whatever the state holds by then.
 */
#include "core/text_formats.hpp"

#include <initializer_list>

namespace vexa {

void fontsize(Context& ctx) {
  auto& s = ctx.screen;
  const auto& st = ctx.state;
  // An initializer_list does not own its paths. They stay alive because the rules are
  // brace-initialised in place below; filling a Rule by assignment would leave it pointing at a
  // dead array.
  struct Rule {
    std::initializer_list<const char*> paths;
    const ui::TextFormat* normal;
    const ui::TextFormat* disabled;  // null: not set
    bool list_rows;                  // open-list rows 40 units high
  };
  const Rule rules[] = {
      {{"window3/audioreate_mc", "window3/audiocodec_mc", "window3/sounddevice",
        "window3/cameradevice", "window3/video_codec", "window3/size_mc", "window3/bps_mc",
        "window3/quority_mc", "window3/qvalue_mc", "window3/setmode_mc", "window3/fps_mc",
        "window3/size_hosei_mc", "window3/input_level_list", "window3/keyf_level_list",
        "publishName_list"},
       &st.tf2,
       &st.tf2_disenabled,
       true},
      {{"mail_and_copy_window/broadcastautomode_mc", "mail_and_copy_window/limit_mc"},
       &st.tf2,
       nullptr,
       true},
      {{"mail_and_copy_window/secure_mc", "mail_and_copy_window/remote_type",
        "mail_and_copy_window/grass_type"},
       &st.tf2,
       &st.tf2,
       true},
      {{"window3/ugoki_fast_bt", "window3/hinshitsu_fast_bt",
        "mail_and_copy_window/broadcaster_url_bt"},
       &st.tf3,
       &st.tf3_disenabled,
       false},
      {{"mail_and_copy_window/player_url_bt"}, &st.tf3, nullptr, false},
      {{"error_msg/msg_ok", "window3/doSeting", "window3/video_preset1", "window3/video_preset2",
        "window3/video_preset3", "window3/video_preset4", "window3/video_preset5",
        "window3/video_preset6", "window3/kihon_mode", "window3/syousai_mode",
        "window3/audio_preset1", "window3/audio_preset2"},
       &st.tf2,
       &st.tf2_disenabled,
       false},
      {{"connect_server_text", "connect_r_server_text", "window_fast/userId",
        "window_fast/Passwordtext", "window_fast/server_url", "remote_text_s/remote_text_s_input"},
       &st.tf,
       nullptr,
       false},
  };
  for (const Rule& r : rules) {
    for (const char* p : r.paths) {
      auto& e = s[p];
      e.set_format(*r.normal);
      // A null pointer leaves the disabled format as it was; the rule with secure_mc passes tf2
      // twice, so disabling changes nothing in its text.
      if (r.disabled) e.set_disabled_format(*r.disabled);
      if (r.list_rows) e.set_row_height(40);
    }
  }
}

}  // namespace vexa
