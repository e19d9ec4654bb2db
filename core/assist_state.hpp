#pragma once
// Remote assistance: shared-object channels, commands, instructor controls, return video, position
// map: the fields of the shared application state that this subsystem owns. Field names are the
// shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <memory>
#include <string>

#include "core/values.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct AssistState {
  std::string remote_pointer_mat_s_grass_embt3 = "EMBT30";
  bool remote_pointer_mat_s_grass_mode = false;
  double remote_pointer_mat_r_offset_x = 0;
  double remote_pointer_mat_r_offset_y = 0;
  double myconection_cpunter = 0;
  bool myconection_stremed_flag = false;
  bool fast_syncHandler_pass = false;
  bool remote_jyoutai_stop_flag = true;
  bool iOS_detected = false;
  int ios_totalvalue = 0;

  // Settings-window positions saved when iOS participants were first seen.
  int Audio_Codec_iOS_beforValue = 0;
  int Video_Codec_iOS_beforValue = 0;
  int qvalue_mc_iOS_beforValue = 0;
  int fps_mc_iOS_beforValue = 0;
  int size_mc_iOS_beforValue = 0;

  // The five remote-assistance objects on the publishing connection, joined at connect:
  // "test_so" (presence and sends), "pointer", "grasstype_so", "os_so", "sound".
  using SharedObjectPtr = std::unique_ptr<platform::RemoteSharedObject>;
  SharedObjectPtr myRemoteSO;
  SharedObjectPtr myRemoteSO2;
  SharedObjectPtr myRemoteSO3;
  SharedObjectPtr myRemoteSO4;
  SharedObjectPtr myRemoteSO5;
  // Handlers of the sends on "test_so" ("remote_msg", "remote_gps"), installed at start-up and
  // given to the object at each join.
  platform::RtmpClientHandlers my_myRemoteSO;

  // The peer's party tag and stream name, from the last presence scan; unset until one is found.
  std::string remote_user;
  std::string remote_stream;

  // Return video: the connection to the receiving application and the peer's played stream.
  std::unique_ptr<platform::RtmpConnection> nc_remote;
  std::unique_ptr<platform::PlayedStream> nsPlayremote;
  // Size and frame rate from the return stream's metadata.
  double remoteH = unset_number;
  double remoteW = unset_number;
  double remoteF = unset_number;

  // Last position received: latitude "," longitude; empty until one arrives.
  std::string gps_value_string;

  // Installation settings of the map view (install.json; these are its defaults): the
  // static-map service (host[:port], reached over HTTPS, or an "http://host:port" base of a
  // development server) and its 39-character key.
  std::string map_service_address = "maps.vexa-encoder.example";
  std::string map_image_key = "vexa-map-key-00000000000000000000000000";
};

}  // namespace vexa
