#pragma once
// Broadcast: publish and stop, adaptive send control, capacity check, transcoder, self-monitor: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <string>

#include "core/values.hpp"

namespace vexa {

struct BroadcastState {
  bool publish_encode = false;            // a broadcast is on or is to be resumed
  bool publish_encode_fast_auto = false;  // automatic broadcast mode
  bool mp4_publishName = false;
  std::string publishName_list_text_text;
  bool FFMPEG_transcodeenabled = false;
  double FFMPEG_transcode_error = 0;
  bool transcoder_erro = true;
  bool ffmpeg_tanscoderenabled = false;
  // Time of the last send-buffer event; cleared (NaN) on deactivation and activation.
  double buffer_ivent_gasits_endDate = unset_number;
};

}  // namespace vexa
