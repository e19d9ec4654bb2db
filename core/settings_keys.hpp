#pragma once
// The keys of the settings record and the capture defaults written at the first connection that
// finds a key absent.

#include <optional>
#include <string_view>

#include "platform/record_store.hpp"

namespace vexa::settings_key {

inline constexpr std::string_view server_url = "server_url";
inline constexpr std::string_view userId = "userId";
inline constexpr std::string_view Passwordtext = "Passwordtext";  // credential store only
inline constexpr std::string_view param_check = "param_check";
inline constexpr std::string_view rtmpe_check = "rtmpe_check";
inline constexpr std::string_view publishName_list_data = "publishName_list_data";
inline constexpr std::string_view cameradevice = "cameradevice";
inline constexpr std::string_view sounddevice = "sounddevice";
inline constexpr std::string_view size_mc = "size_mc";
inline constexpr std::string_view fps_mc = "fps_mc";
inline constexpr std::string_view setmode_mc = "setmode_mc";
inline constexpr std::string_view size_hosei_mc = "size_hosei_mc";
inline constexpr std::string_view video_codec = "video_codec";
inline constexpr std::string_view keyf_level_list = "keyf_level_list";
inline constexpr std::string_view keyf_level_list_value = "keyf_level_list_value";
inline constexpr std::string_view quority_mc = "quority_mc";
inline constexpr std::string_view bps_mc = "bps_mc";
inline constexpr std::string_view qvalue_mc = "qvalue_mc";
inline constexpr std::string_view audiocodec_mc = "audiocodec_mc";
inline constexpr std::string_view audioreate_mc = "audioreate_mc";
inline constexpr std::string_view input_level_list_index = "input_level_list_index";
inline constexpr std::string_view input_level_list_data = "input_level_list_data";
inline constexpr std::string_view kihon_mode = "kihon_mode";
inline constexpr std::string_view preset_number = "preset_number";
inline constexpr std::string_view preset_number_Audio = "preset_number_Audio";
inline constexpr std::string_view ugoki_fast_bt = "ugoki_fast_bt";
inline constexpr std::string_view hinshitsu_fast_bt = "hinshitsu_fast_bt";
inline constexpr std::string_view remote_type_data = "remote_type_data";
inline constexpr std::string_view grass_type_data = "grass_type_data";
inline constexpr std::string_view broadcastautomode = "broadcastautomode";
inline constexpr std::string_view remote_pointer_mat_r_offset_x = "remote_pointer_mat_r_offset_x";
inline constexpr std::string_view remote_pointer_mat_r_offset_y = "remote_pointer_mat_r_offset_y";

}  // namespace vexa::settings_key

namespace vexa {

struct DefaultsContext {
  bool phone = false;  // Capabilities_os "iOS" or "Android"
  bool has_camera = false;
  bool transcoder_available = false;  // FFMPEG_transcodeenabled
};

// The value the first connection stores for an absent capture key; none for keys that have no
// stored default (sign-in fields, share choices, the presets, which read as "NO1" unwritten).
// The two input-level keys are stored only when both are absent: the caller checks that.
// Where the list shows another position than the one the document stores (bandwidth, desktop
// frame rate), the stored default is the shown one, so that store and window agree.
std::optional<platform::StoredValue> capture_default(std::string_view key,
                                                     const DefaultsContext& context);

}  // namespace vexa
