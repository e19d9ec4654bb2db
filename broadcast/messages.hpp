#pragma once
// The status-line texts of a broadcast: the start message by glasses model and the stop message
// chosen when a stop completes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/recording.hpp"

namespace vexa::broadcast_text {

inline constexpr std::string_view already_streaming =
    "既にこのアカウントで放送中のため,利用できません.";
inline constexpr std::string_view same_title =
    "同じタイトル名では、放送できません.放送を停止しました.";
inline constexpr std::string_view paused =
    "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";
inline constexpr std::string_view no_picture_on_monitor =
    "映像が受信できません.しばらくして,モニターを開始してください.";

// What the start road shows for a glasses code; none for a code it does not know.
std::optional<std::string> start_message(std::string_view glasses_code);

// What decides the stop message.
struct StopFacts {
  bool transcoder_erro = false;
  bool transcoder_available = false;  // FFMPEG_transcodeenabled
  bool mp4_title = false;             // the title's MP4 flag, taken again at the stop
  int error_code = 0;                 // FFMPEG_transcode_error
  bool remote_assist = false;         // channel code other than "NO"
  bool same_title_as_peer = false;    // the title's text equals the peer's stream
};

std::string stop_message(const StopFacts& facts);

// Why the local recording stopped; the broadcast goes on.
std::string_view recording_stopped(platform::RecordingFault fault);

}  // namespace vexa::broadcast_text
