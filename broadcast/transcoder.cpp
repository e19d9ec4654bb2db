/*
 * Drives one conversion as a chain of events. FFMPEG_transcoderurl_fast requests the page without
 * parameters, onFFMPEG_sendloaded takes the expected error text as a sign of life and starts a
 * timer, and FFMPEG_transcoderurl then loads the page with its parameters into the web view.
 * webView_loaded ends the chain by hiding that view. Each timer handler first stops its own timer,
 * so it acts once per start. attach_client must run before the first probe, or the answer reaches
 * no handler here.
 */
#include "broadcast/transcoder.hpp"

#include "broadcast/capacity_check.hpp"
#include "broadcast/messages.hpp"
#include "broadcast/publisher.hpp"
#include "capture/list_select.hpp"
#include "core/context.hpp"
#include "core/encoding.hpp"
#include "core/identity.hpp"
#include "core/status_line.hpp"
#include "core/title.hpp"
#include "ui/element_names.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

// Sorenson (position 0) is transcoded, the H.264 codecs are only transrated.
bool transrate(const Context& ctx) {
  // A list without a selection (-1) also counts as transcode.
  return ctx.screen[el::window3.video_codec].selected_index() > 0;
}

// Names from the sign-in reply go into the page's query encoded, so none can add a parameter.
std::string query_value(const std::string& text) { return percent_encode(text, "-_.~"); }

}  // namespace

void Transcoder::FFMPEG_transcoderurl_fast() {
  auto& st = ctx_.state;
  // Cancels a start still pending from an earlier probe, so only this probe's answer can lead to
  // one.
  st.FFMPEG_transcoderurl_ID->stop();
  if (!st.FFMPEGloader) return;
  platform::HttpRequest request;
  request.url = st.transcoder_url;
  st.FFMPEGloader->load(request);
}

void Transcoder::onFFMPEG_sendloaded(const std::string& body) {
  auto& st = ctx_.state;
  // The probe carries no query, so a complaint about the missing parameter proves that the page is
  // running; any other answer ends the chain here.
  if (body.find("tr param error") == std::string::npos) return;
  // A probe answered after the stop starts no conversion of a stream that has ended.
  if (!ctx_.screen.in_state(el::doPublish_mc.broadcast_stop)) return;
  own_.transcoder_erro = false;
  own_.ffmpeg_tanscoderenabled = true;
  st.FFMPEG_transcoderurl_ID->start();
}

void Transcoder::onFFMPEGSecurityError() { publisher_.failure_report(4); }

void Transcoder::onFFMPEGIOError() { publisher_.failure_report(5); }

void Transcoder::FFMPEG_transcoderurl() {
  auto& st = ctx_.state;
  st.FFMPEG_transcoderurl_ID->stop();
  webView_visible_true(ctx_);

  const bool rate_only = transrate(ctx_);
  const std::string stream = broadcast_title(ctx_).s_name;
  // For the stream name "lesson" this gives oc=lesson_flv as the source and ec=lesson as the
  // result; the suffix is added after encoding.
  own_.ffmpeg_param = std::string("tr=") + (rate_only ? "transrate" : "transcode") +
                      "&os=" + query_value(st.sname) +
                      "&oa=" + query_value(live_application(st.apname)) +
                      "&oc=" + query_value(stream) + "_flv" + "&es=" + query_value(st.sname) +
                      "&ea=" + query_value(st.apname) + "&ec=" + query_value(stream);

  if (rate_only) {
    show_prompt(ctx_, prompt_text(ctx_) + " Transrateを開始しました.");
  } else {
    show_prompt(ctx_, prompt_text(ctx_) +
                          " Transcodeを開始しました.\n約1分間そのままで,しばらくお待ちください..");
    const auto fps = lists::selected_number(ctx_.screen[el::window3.fps_mc]);
    // At 7 fps or less the second timer runs; a higher rate or a choice without a number takes the
    // first. Both lead to the same notice.
    if (fps && *fps <= 7) {
      st.Transcode_textTimer2_ID->start();
    } else {
      st.Transcode_textTimer_ID->start();
    }
  }
  if (st.webView) st.webView->load(st.transcoder_url + "?" + st.ffmpeg_param);
}

void Transcoder::Transcode_textTimer() {
  ctx_.state.Transcode_textTimer_ID->stop();
  show_started_notice();
}

void Transcoder::Transcode_textTimer2() {
  ctx_.state.Transcode_textTimer2_ID->stop();
  show_started_notice();
}

void Transcoder::show_started_notice() {
  const std::string start = broadcast_text::start_message(glasses_code(ctx_)).value_or("");
  show_prompt(ctx_, start + (transrate(ctx_)
                                 ? " Transrateを開始しました."
                                 : " Transcodeを開始しました.\nモニター受信および視聴が可能です."));
}

void Transcoder::webView_loaded() {
  own_.ffmpeg_tanscoderenabled = false;
  webView_visible_false(ctx_);
}

void Transcoder::stop_timers() {
  auto& st = ctx_.state;
  st.FFMPEG_transcoderurl_ID->stop();
  st.Transcode_textTimer_ID->stop();
  st.Transcode_textTimer2_ID->stop();
}

void Transcoder::attach_client() {
  auto& st = ctx_.state;
  if (auto* loader = st.FFMPEGloader.get()) {
    // The handlers capture this object, so it must outlive the loader and the web view or be
    // detached from them first.
    loader->on_complete = [this](const std::string& body) { onFFMPEG_sendloaded(body); };
    loader->on_security_error = [this](const std::string&) { onFFMPEGSecurityError(); };
    loader->on_io_error = [this](const std::string&) { onFFMPEGIOError(); };
    loader->on_open = [this] { onFFMPEGOpen(); };
    loader->on_progress = [this](std::uint64_t, std::uint64_t) { onFFMPEGProgress(); };
    loader->on_http_status = [this](int) { onFFMPEGHttpStatus(); };
  }
  if (st.webView) st.webView->on_load_finished = [this] { webView_loaded(); };
}

}  // namespace vexa
