#pragma once
// Broadcast: publish and stop, adaptive send control, capacity check, transcoder, self-monitor: the
// fields of the shared application state that this subsystem owns. Field names are the shared
// vocabulary; unset numbers are NaN (see core/values.hpp).

#include <memory>
#include <string>

#include "core/values.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct BroadcastState {
  bool publish_encode = false;            // a broadcast is on or is to be resumed
  bool publish_encode_fast_auto = false;  // automatic broadcast mode
  bool mp4_publishName = false;
  std::string publishName_list_text_text;  // the title field's text, taken at each start and stop
  std::string publishName_list_name;  // the published stream's name ("_flv" for a converted title)
  std::string videocodecid;  // codec label of the metadata: "2", "H.264 MAIN", "H.264 BASELINE"
  double FFMPEG_transcode_error = 0;
  bool transcoder_erro = true;
  bool ffmpeg_tanscoderenabled = false;
  std::string ffmpeg_param;  // query of the last transcoder start
  // The title list is locked while on air.
  bool publishName_list_enabled = true;
  // The microphone's level as the statistics last read it.
  double microphone_activityLevel = unset_number;
  // Time of the last step-down check; cleared (NaN) on deactivation and activation.
  double buffer_ivent_gasits_endDate = unset_number;
  // Time of the last bandwidth step to 1250 kbit/s; NaN until the first.
  double buffer_ivent_ugoki_startDate = unset_number;

  // Installation setting: the key of the media host's HTTP monitor (20 letters and digits).
  std::string monitor_key = "vexaMonitorKey000001";

  // The published stream on the publishing connection, the monitor's connection to the
  // receiving application and its played stream (declared so that the stream goes first).
  std::unique_ptr<platform::PublishedStream> nsPublish;
  std::unique_ptr<platform::RtmpConnection> nc_r;
  std::unique_ptr<platform::PlayedStream> nsPlay;
};

}  // namespace vexa
