#pragma once
// Remote assistance: shared-object channels, commands, instructor controls, return video, position map: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <string>

#include "core/values.hpp"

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
  bool gps_view_flag = false;
  bool iOS_detected = false;
  int ios_totalvalue = 0;
};

}  // namespace vexa
