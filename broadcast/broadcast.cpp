/*
 * Connects this subsystem's inputs to its behaviour objects: wire() gives four buttons, twelve
 * timers, the transcoder check's client and the web view handlers that just forward to one method.
 * The handlers hold a pointer to this object, so it has to outlive whatever can still fire them. A
 * timer, client or view that is null when wire() runs is passed over and gets no handler from it.
 */
#include "broadcast/broadcast.hpp"

#include <functional>
#include <string>
#include <utility>

#include "core/app.hpp"

namespace vexa {

void BroadcastBehaviours::wire() {
  auto& s = app.screen;
  auto& st = app.state;
  const auto click = [&s](const char* path, std::function<void()> handler) {
    s.on(path, ui::EventType::click,
         [handler = std::move(handler)](const ui::UiEvent&) { handler(); });
  };
  click("doPublish_mc", [this] { publisher.publish(); });
  click("lock_bt", [this] { publisher.encoderlock(); });
  click("maskmat_mc/unlock_bt", [this] { publisher.unencoderlock(); });
  click("doSubscribe_mc", [this] { monitor.subscribe(); });

  // Raw pointers are enough, as the table lives only during this call and the state keeps the
  // timers.
  const std::pair<platform::Timer*, std::function<void()>> timers[] = {
      {st.auto_publish_ID.get(), [this] { publisher.auto_publish(); }},
      {st.encoderlock_timer_ID.get(), [this] { publisher.encoderlock_timer(); }},
      {st.stopcounter_ID.get(), [this] { publisher.stopcounter(); }},
      {st.ReStart_ID.get(), [this] { send_control.restart_publish(); }},
      {st.pfb_ID.get(), [this] { send_control.pfb(); }},
      {st.pfb_fpsup_ID.get(), [this] { send_control.pfb_fpsup(); }},
      {st.updateStreamSendValues_ID.get(), [this] { stats.updateStreamSendValues(); }},
      {st.updateStreamValues_ID.get(), [this] { stats.updateStreamValues(); }},
      {st.updateStreamValues2_ID.get(), [this] { stats.updateStreamValues2(); }},
      {st.FFMPEG_transcoderurl_ID.get(), [this] { transcoder.FFMPEG_transcoderurl(); }},
      {st.Transcode_textTimer_ID.get(), [this] { transcoder.Transcode_textTimer(); }},
      {st.Transcode_textTimer2_ID.get(), [this] { transcoder.Transcode_textTimer2(); }},
  };
  for (const auto& [timer, handler] : timers) {
    if (timer) timer->set_handler(handler);
  }

  // Only the reply body is passed on; error texts, progress counts and the status code are
  // dropped, so the transcoder learns just which event occurred.
  if (auto* loader = st.FFMPEGloader.get()) {
    loader->on_complete = [this](const std::string& body) { transcoder.onFFMPEG_sendloaded(body); };
    loader->on_security_error = [this](const std::string&) { transcoder.onFFMPEGSecurityError(); };
    loader->on_io_error = [this](const std::string&) { transcoder.onFFMPEGIOError(); };
    loader->on_open = [this] { transcoder.onFFMPEGOpen(); };
    loader->on_progress = [this](std::uint64_t, std::uint64_t) { transcoder.onFFMPEGProgress(); };
    loader->on_http_status = [this](int) { transcoder.onFFMPEGHttpStatus(); };
  }
  if (st.webView) st.webView->on_load_finished = [this] { transcoder.webView_loaded(); };
}

}  // namespace vexa
