#include "session/timer_table.hpp"

#include <functional>
#include <iterator>

#include "platform/timers.hpp"
#include "session/app.hpp"

namespace vexa {

void Timers::make() {
  auto& app = app_;
  auto& st = app.state;
  auto& capture = app.capture;
  auto& link = app.link;
  auto& broadcast = app.broadcast;
  auto& assist = app.assist;
  struct Row {
    CoreState::TimerPtr& timer;
    int delay_ms;
    std::function<void()> handler;
  };
  // Table order is creation order.
  const Row table[] = {
      {st.connect_eventTimer, 5000, [&capture] { capture.speed_test.connect_eventTime(); }},
      {st.connect_eventTimer_fast, 1000,
       [&capture] { capture.speed_test.connect_eventTime_fast(); }},
      {st.portscan_ID2, 3000, [&link] { link.probe.portscan2(); }},
      {st.portscan_ID3, 1500, [&link] { link.probe.portscan3(); }},
      {st.portscan_ID5, 1500, [&link] { link.probe.portscan5(); }},
      {st.updateStreamValues_ID, 1000, [&broadcast] { broadcast.stats.updateStreamValues(); }},
      {st.updateStreamSendValues_ID, 1000,
       [&broadcast] { broadcast.stats.updateStreamSendValues(); }},
      {st.doConnect_timer_ID, 3000, [&link] { link.connection.doConnect_timer_func(); }},
      {st.updateStreamValues2_ID, 1000, [&broadcast] { broadcast.stats.updateStreamValues2(); }},
      {st.myRemoteSO3_setPropertyID, 1000,
       [&assist] { assist.channels.myRemoteSO3_setProperty(); }},
      {st.encoderlock_timer_ID, 5000, [&broadcast] { broadcast.publisher.encoderlock_timer(); }},
      {st.webconnec_retry_ID, 30000, [&app] { app.account.login.webconnec_retry(); }},
      {st.auto_publish_ID, 2000, [&broadcast] { broadcast.publisher.auto_publish(); }},
      {st.varsion_dsip_audo_close_ID, 10000,
       [&app] { app.account.version_notice.varsion_dsip_audo_close(); }},
      {st.stopcounter_ID, 500, [&broadcast] { broadcast.publisher.stopcounter(); }},
      {st.ReStart_ID, 5000, [&broadcast] { broadcast.send_control.restart_publish(); }},
      {st.pfb_ID, 10000, [&broadcast] { broadcast.send_control.pfb(); }},
      {st.pfb_fpsup_ID, 30000, [&broadcast] { broadcast.send_control.pfb_fpsup(); }},
      {st.FFMPEG_transcoderurl_ID, 5000,
       [&broadcast] { broadcast.transcoder.FFMPEG_transcoderurl(); }},
      {st.Transcode_textTimer_ID, 60000,
       [&broadcast] { broadcast.transcoder.Transcode_textTimer(); }},
      {st.Transcode_textTimer2_ID, 60000,
       [&broadcast] { broadcast.transcoder.Transcode_textTimer2(); }},
      {st.network_close_text_ID, 3000, [&link] { link.teardown.network_close_text(); }},
      {st.next_paramater_set_ID, 3000, [&app] { app.session.reconnect.next_paramater_set(); }},
      {st.nsPlayremote_timer_ID, 5000, [&assist] { assist.return_video.nsPlayremote_timer(); }},
      {st.send_video_view_updown_visible_timer_ID, 5000,
       [&app] { app.views.bars.send_video_view_updown_visible_timer_func(); }},
  };
  static_assert(std::size(table) == 25);
  if (!app.svc.timers) return;
  for (const Row& row : table) row.timer = app.svc.timers->create(row.delay_ms, row.handler);
}

}  // namespace vexa
