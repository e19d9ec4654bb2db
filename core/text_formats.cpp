#include "core/text_formats.hpp"

#include <initializer_list>

#include "ui/element_names.hpp"

namespace vexa {

void fontsize(Context& ctx) {
  auto& s = ctx.screen;
  const auto& st = ctx.state;
  struct Rule {
    ui::Names paths;
    const ui::TextFormat* normal;
    const ui::TextFormat* disabled;  // null: not set
    bool list_rows;                  // open-list rows 40 units high
  };
  const Rule rules[] = {
      {{el::window3.audioreate_mc, el::window3.audiocodec_mc, el::window3.sounddevice,
        el::window3.cameradevice, el::window3.video_codec, el::window3.size_mc, el::window3.bps_mc,
        el::window3.quority_mc, el::window3.qvalue_mc, el::window3.setmode_mc, el::window3.fps_mc,
        el::window3.size_hosei_mc, el::window3.input_level_list, el::window3.keyf_level_list,
        el::publishName_list},
       &st.tf2,
       &st.tf2_disenabled,
       true},
      {{el::mail_and_copy_window.broadcastautomode_mc, el::mail_and_copy_window.limit_mc},
       &st.tf2,
       nullptr,
       true},
      {{el::mail_and_copy_window.secure_mc, el::mail_and_copy_window.remote_type,
        el::mail_and_copy_window.grass_type},
       &st.tf2,
       &st.tf2,
       true},
      {{el::window3.ugoki_fast_bt, el::window3.hinshitsu_fast_bt,
        el::mail_and_copy_window.broadcaster_url_bt},
       &st.tf3,
       &st.tf3_disenabled,
       false},
      {{el::mail_and_copy_window.player_url_bt}, &st.tf3, nullptr, false},
      {{el::error_msg.msg_ok, el::window3.doSeting, el::window3.video_preset1,
        el::window3.video_preset2, el::window3.video_preset3, el::window3.video_preset4,
        el::window3.video_preset5, el::window3.video_preset6, el::window3.kihon_mode,
        el::window3.syousai_mode, el::window3.audio_preset1, el::window3.audio_preset2},
       &st.tf2,
       &st.tf2_disenabled,
       false},
      {{el::connect_server_text, el::connect_r_server_text, el::window_fast.userId,
        el::window_fast.Passwordtext, el::window_fast.server_url,
        el::remote_text_s.remote_text_s_input},
       &st.tf,
       nullptr,
       false},
  };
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
