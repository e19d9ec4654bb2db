#pragma once
// Transcoder control for an MP4 title: once the capacity check has passed, the transcoder page
// is probed, then loaded with the stream's parameters into the embedded web view, which starts
// the conversion of the "_flv" stream into the plain-named one; the status line tells how far
// it got.

#include <string>

namespace vexa {

struct Context;
struct BroadcastState;
class Publisher;

class Transcoder {
 public:
  Transcoder(Context& ctx, BroadcastState& own, Publisher& publisher)
      : ctx_(ctx), own_(own), publisher_(publisher) {}

  void FFMPEG_transcoderurl_fast();  // the probe
  void onFFMPEG_sendloaded(const std::string& body);
  void onFFMPEGSecurityError();
  void onFFMPEGIOError();
  void onFFMPEGOpen() {}
  void onFFMPEGProgress() {}
  void onFFMPEGHttpStatus() {}

  void FFMPEG_transcoderurl();  // the start, 5000 ms after the probe
  void Transcode_textTimer();
  void Transcode_textTimer2();

  void webView_loaded();  // the page has finished loading

  // Attaches the transcoder-check client's handlers and the web view's load end, in the
  // start-up step that makes them.
  void attach_client();

  // The three timers of one conversion.
  void stop_timers();

 private:
  void show_started_notice();

  Context& ctx_;
  BroadcastState& own_;
  Publisher& publisher_;
};

}  // namespace vexa
