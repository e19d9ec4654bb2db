#pragma once
// Application core: build settings, platform class, the 25 timers and the five named HTTP clients.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <memory>
#include <optional>
#include <string>

#include "core/values.hpp"
#include "platform/desktop.hpp"
#include "platform/http.hpp"
#include "platform/timers.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct CoreState {
  // Build settings: constants of the delivered build.
  bool bt350_app = false;
  bool app64 = false;
  bool debug_speed = false;
  std::string broadcast_version = "2.7.0";
  std::string conectiontoken_param_setup6 = "conectiontoken_param_setup7";
  int file_byte = 10000;

  // Platform class, set once by the start-up routine.
  std::string Capabilities_os;    // "iOS", "Android", "PC"
  std::string Capabilities_os_n;  // "HIGHT", "LOW"

  // Text formats, built by the start-up routine and applied by `fontsize`.
  ui::TextFormat tf, tf2, tf2_disenabled, tf3, tf3_disenabled, tf4, tf5;

  // The 25 timers, created by the start-up routine in this order; none runs after start-up.
  using TimerPtr = std::unique_ptr<platform::Timer>;
  TimerPtr connect_eventTimer;
  TimerPtr connect_eventTimer_fast;
  TimerPtr portscan_ID2;
  TimerPtr portscan_ID3;
  TimerPtr portscan_ID5;
  TimerPtr updateStreamValues_ID;
  TimerPtr updateStreamSendValues_ID;
  TimerPtr doConnect_timer_ID;
  TimerPtr updateStreamValues2_ID;
  TimerPtr myRemoteSO3_setPropertyID;
  TimerPtr encoderlock_timer_ID;
  TimerPtr webconnec_retry_ID;
  TimerPtr auto_publish_ID;
  TimerPtr varsion_dsip_audo_close_ID;
  TimerPtr stopcounter_ID;
  TimerPtr ReStart_ID;
  TimerPtr pfb_ID;
  TimerPtr pfb_fpsup_ID;
  TimerPtr FFMPEG_transcoderurl_ID;
  TimerPtr Transcode_textTimer_ID;
  TimerPtr Transcode_textTimer2_ID;
  TimerPtr network_close_text_ID;
  TimerPtr next_paramater_set_ID;
  TimerPtr nsPlayremote_timer_ID;
  TimerPtr send_video_view_updown_visible_timer_ID;

  // HTTP clients created once at start-up and reused (the capacity check makes its own).
  using HttpPtr = std::unique_ptr<platform::HttpClient>;
  HttpPtr loader;                     // login
  HttpPtr TOKEN_SETINGloader;         // remote-assist rights
  HttpPtr FFMPEG_URLloader;           // transcoder address
  HttpPtr FFMPEGloader;               // transcoder check
  HttpPtr BROADCASTER_Vertionloader;  // version check

  // Status of the most recent successful flush of the settings store; none before the first.
  std::optional<std::string> res;

  // Embedded web views, created at start-up with an empty rectangle (hidden); null where the
  // platform has none.
  std::unique_ptr<platform::WebView> webView;  // transcoder page
  std::unique_ptr<platform::WebView> gpsView;  // position map
};

}  // namespace vexa
