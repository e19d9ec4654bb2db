#include "broadcast/transcoder.hpp"

#include "assist/identity.hpp"
#include "broadcast/capacity_check.hpp"
#include "broadcast/messages.hpp"
#include "broadcast/title.hpp"
#include "capture/list_select.hpp"
#include "core/app.hpp"
#include "core/encoding.hpp"
#include "core/status_line.hpp"

namespace vexa {

namespace {

// Sorenson (position 0) is transcoded, the H.264 codecs are only transrated.
bool transrate(const App& app) { return app.screen["window3/video_codec"].selected_index() > 0; }

// Names from the sign-in reply go into the page's query encoded, so none can add a parameter.
std::string query_value(const std::string& text) { return percent_encode(text, "-_.~"); }

}  // namespace

void Transcoder::FFMPEG_transcoderurl_fast() {
  auto& st = app_.state;
  st.FFMPEG_transcoderurl_ID->stop();
  if (!st.FFMPEGloader) return;
  platform::HttpRequest request;
  request.url = st.transcoder_url;
  st.FFMPEGloader->load(request);
}

void Transcoder::onFFMPEG_sendloaded(const std::string& body) {
  auto& st = app_.state;
  if (body.find("tr param error") == std::string::npos) return;
  // A probe answered after the stop starts no conversion of a stream that has ended.
  if (app_.screen["doPublish_mc"].state() != "broadcast_stop") return;
  st.transcoder_erro = false;
  st.ffmpeg_tanscoderenabled = true;
  st.FFMPEG_transcoderurl_ID->start();
}

void Transcoder::onFFMPEGSecurityError() { app_.broadcast.publisher.failure_report(4); }

void Transcoder::onFFMPEGIOError() { app_.broadcast.publisher.failure_report(5); }

void Transcoder::FFMPEG_transcoderurl() {
  auto& st = app_.state;
  st.FFMPEG_transcoderurl_ID->stop();
  webView_visible_true();

  const bool rate_only = transrate(app_);
  const std::string stream = broadcast_title(app_).s_name;
  st.ffmpeg_param = std::string("tr=") + (rate_only ? "transrate" : "transcode") +
                    "&os=" + query_value(st.sname) +
                    "&oa=" + query_value(live_application(st.apname)) +
                    "&oc=" + query_value(stream) + "_flv" + "&es=" + query_value(st.sname) +
                    "&ea=" + query_value(st.apname) + "&ec=" + query_value(stream);

  if (rate_only) {
    show_prompt(app_, prompt_text(app_) + " Transrateを開始しました.");
  } else {
    show_prompt(app_, prompt_text(app_) +
                          " Transcodeを開始しました.\n約1分間そのままで,しばらくお待ちください..");
    const auto fps = lists::selected_number(app_.screen["window3/fps_mc"]);
    if (fps && *fps <= 7) {
      st.Transcode_textTimer2_ID->start();
    } else {
      st.Transcode_textTimer_ID->start();
    }
  }
  if (st.webView) st.webView->load(st.transcoder_url + "?" + st.ffmpeg_param);
}

void Transcoder::Transcode_textTimer() {
  app_.state.Transcode_textTimer_ID->stop();
  show_started_notice();
}

void Transcoder::Transcode_textTimer2() {
  app_.state.Transcode_textTimer2_ID->stop();
  show_started_notice();
}

void Transcoder::show_started_notice() {
  const std::string start = broadcast_text::start_message(glasses_code(app_)).value_or("");
  show_prompt(app_, start + (transrate(app_)
                                 ? " Transrateを開始しました."
                                 : " Transcodeを開始しました.\nモニター受信および視聴が可能です."));
}

void Transcoder::webView_visible_true() {
  auto& st = app_.state;
  auto& s = app_.screen;
  if (!st.webView || !st.ffmpeg_tanscoderenabled || s["window3"].visible() ||
      s["window_fast"].visible() || broadcast_title(app_).is_live_mp4 != "true") {
    return;
  }
  const ui::Rect r = s["videoresive"].rect();
  st.webView->set_rect(r.x, r.y, r.width, r.height);
  // With remote assistance on, the page loads unseen.
  if (channel_code(app_) != "NO") webView_visible_false();
}

void Transcoder::webView_visible_false() {
  if (app_.state.webView) app_.state.webView->set_rect(0, 0, 0, 0);
}

void Transcoder::webView_loaded() {
  app_.state.ffmpeg_tanscoderenabled = false;
  webView_visible_false();
}

void Transcoder::stop_timers() {
  auto& st = app_.state;
  st.FFMPEG_transcoderurl_ID->stop();
  st.Transcode_textTimer_ID->stop();
  st.Transcode_textTimer2_ID->stop();
}

}  // namespace vexa
