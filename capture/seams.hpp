#pragma once
// Calls from capture into subsystems whose code lands on other branches. Each stays empty (a
// no-op) until its owner fills it in its bundle's wire(); the lead may then replace each use with
// the direct call named beside it.

#include <functional>

namespace vexa {

struct CaptureSeams {
  // The transcoder's web view shown again (broadcast: webView_visible_true of the transcoder
  // control); hiding it goes through the core's webView_visible_false.
  std::function<void()> webView_visible_true;
  // The return video is playing (remote assistance: the return-video stream exists).
  std::function<bool()> return_video_playing;
};

}  // namespace vexa
