/*
 * Copies live stream figures into the video panels' texts and, for the sent stream, the microphone
 * level into the meter, own_ and a shared object for the peer. The update methods read the current
 * stream on each call and blank their texts when it is gone, so they can run before a stream
 * starts or after it ends. clear_send_values ends the send side by stopping its timer as well.
 */
#include "broadcast/statistics.hpp"

#include <string>

#include "broadcast/figures.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

void clear_texts(ui::Screen& s, ui::Names paths) {
  for (const ui::Name p : paths) s[p].set_text("");
}

void show_level_meter(ui::Screen& s, double level) {
  s[el::micsoundlevel_Text].set_text(number_text(level));
  // The mask is scaled from the level: a level of 50 gives a height of 55.
  s[el::level.mask].set_height(level * 1.1);
}

// A played stream's frame rate and buffer in its panel; both texts empty without a stream.
template <class Panel>
void show_played(ui::Screen& s, const Panel& panel, const platform::PlayedStream* stream) {
  if (!stream) {
    s[panel.fpsText].set_text("");
    s[panel.bufferLenText].set_text("");
    return;
  }
  s[panel.fpsText].set_text(r1_text(stream->current_fps()) + " fps");
  s[panel.bufferLenText].set_text(r1_text(stream->buffer_length()) + " s");
}

}  // namespace

void Statistics::updateStreamSendValues() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  const auto& ns = st.nsPublish;
  if (!ns) {
    // Only texts are emptied here; the meter's mask goes back to zero in clear_send_values.
    clear_texts(s, {el::send_video_fps_bft_q_view.fpsText_send,
                    el::send_video_fps_bft_q_view.bufferLenText_send, el::micsoundlevel_Text,
                    el::send_video_fps_bft_q_view.q_seting_TEXT});
    return;
  }
  const double queued_s = ns->buffer_length();
  if (st.camera) {
    s[el::send_video_fps_bft_q_view.fpsText_send].set_text(r1_text(st.camera->current_fps()) +
                                                           " fps");
    // The state changes only above 5 s of queued data; exactly 5 s still selects red.
    s.set_state(queued_s > 5 ? el::maskmat_mc.yerow : el::maskmat_mc.red);
  }
  s[el::send_video_fps_bft_q_view.bufferLenText_send].set_text(r1_text(ns->buffer_time()) + "(" +
                                                               r1_text(queued_s) + ")s");
  if (st.microphone) {
    const double level = st.microphone->activity_level();
    own_.microphone_activityLevel = level;
    // The property name joins party tag and title with a semicolon, so each title has its own
    // level entry.
    if (channel_code(ctx_) != "NO" && st.myRemoteSO5) {
      st.myRemoteSO5->set_property(party_tag(ctx_) + ";" + st.publishName_list_name, level);
    }
    show_level_meter(s, level);
  }
}

void Statistics::updateStreamValues() {
  show_played(ctx_.screen, el::resive_video_fps_bft_view, ctx_.state.nsPlay.get());
}

void Statistics::updateStreamValues2() {
  show_played(ctx_.screen, el::remote_video_fps_bft_view, ctx_.state.nsPlayremote.get());
}

void Statistics::clear_send_values() {
  auto& s = ctx_.screen;
  // Without this stop, a tick while nsPublish still exists would fill the cleared texts again.
  ctx_.state.updateStreamSendValues_ID->stop();
  clear_texts(s, {el::send_video_fps_bft_q_view.fpsText_send,
                  el::send_video_fps_bft_q_view.bufferLenText_send,
                  el::send_video_fps_bft_q_view.q_seting_TEXT, el::micsoundlevel_Text});
  s[el::level.mask].set_height(0);
}

}  // namespace vexa
