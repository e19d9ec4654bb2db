/*
 * Switches the video codec to the first list entry while iOS peers are counted in myRemoteSO4, and
 * puts the earlier choices back once the count is zero. syncHandler4 drives everything, and
 * iOS_detected is its memory between calls: it separates the first arrival, which saves the
 * settings and restarts the broadcast, from later changes in the count.
 */
#include "assist/platform_census.hpp"

#include <string>

#include "assist/peer_values.hpp"
#include "broadcast/publisher.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/status_line.hpp"
#include "core/text_formats.hpp"
#include "ui/element_names.hpp"

namespace vexa {

// Only slots that belong to a peer and hold exactly the text "iOS" count; values of other kinds
// are skipped. A missing shared object gives 0, which the caller handles as no iOS peers present.
int PlatformCensus::count_ios_peers() const {
  const auto* so = ctx_.state.myRemoteSO4.get();
  if (!so) return 0;
  const Viewpoint me = viewpoint(ctx_);
  int count = 0;
  for (const auto& [slot, value] : so->data()) {
    const std::string* text = slot_text(value);
    if (me.peer(split_slot_name(slot).name_part) && text && *text == "iOS") ++count;
  }
  return count;
}

void PlatformCensus::save_settings() {
  auto& win3 = ctx_.screen[el::window3];
  own_.Audio_Codec_iOS_beforValue = win3[el::window3.audiocodec_mc].selected_index();
  own_.Video_Codec_iOS_beforValue = win3[el::window3.video_codec].selected_index();
  own_.qvalue_mc_iOS_beforValue = win3[el::window3.qvalue_mc].selected_index();
  own_.fps_mc_iOS_beforValue = win3[el::window3.fps_mc].selected_index();
  own_.size_mc_iOS_beforValue = win3[el::window3.size_mc].selected_index();
}

void PlatformCensus::restore_settings() {
  auto& st = ctx_.state;
  auto& win3 = ctx_.screen[el::window3];
  win3[el::window3.audiocodec_mc].set_selected_index(st.Audio_Codec_iOS_beforValue);
  settings_window_.audiocodec_change();  // the sample rates follow the codec
  win3[el::window3.video_codec].set_selected_index(st.Video_Codec_iOS_beforValue);
  win3[el::window3.qvalue_mc].set_selected_index(st.qvalue_mc_iOS_beforValue);
  win3[el::window3.fps_mc].set_selected_index(st.fps_mc_iOS_beforValue);
  win3[el::window3.size_mc].set_selected_index(st.size_mc_iOS_beforValue);
}

// Does nothing unless the button shows its stop state, so a broadcast that is not running is not
// started by a change of settings.
void PlatformCensus::restart_broadcast() {
  if (!ctx_.screen.in_state(el::doPublish_mc.broadcast_stop)) return;
  publisher_.broadcaster_stop();
  if (ctx_.state.auto_publish_ID) ctx_.state.auto_publish_ID->start();
}

void PlatformCensus::syncHandler4() {
  auto& st = ctx_.state;
  if (st.Capabilities_os != "PC") return;
  auto& codec_list = ctx_.screen[el::window3.video_codec];
  own_.ios_totalvalue = count_ios_peers();

  // Going from 0 to 2 peers saves, switches and restarts; going from 2 to 3 only reports the new
  // number and selects entry 0 again. A second save would overwrite the user's choices with the
  // forced codec.
  if (st.ios_totalvalue > 0) {
    const bool first = !st.iOS_detected;
    const std::string count = std::to_string(st.ios_totalvalue);
    show_prompt(
        ctx_, first ? "iOSユーザー" + count + "名 が参加しましたので,最適な品質設定に変更しました."
                    : "iOSユーザー" + count + "名になりました.");
    if (first) save_settings();
    codec_list.set_selected_index(0);
    fontsize(ctx_);
    if (first) restart_broadcast();
    own_.iOS_detected = true;
    codec_list.set_enabled(false);
    return;
  }

  codec_list.set_enabled(true);
  if (!st.iOS_detected) return;
  show_prompt(ctx_, "iOSユーザーが退出しましたので,品質設定を変更しました.");
  // Restored before the restart, so that the broadcast resumes with the user's settings. Clearing
  // the flag makes the next iOS arrival count as the first again.
  restore_settings();
  fontsize(ctx_);
  own_.iOS_detected = false;
  restart_broadcast();
}

}  // namespace vexa
