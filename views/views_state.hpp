#pragma once
// Video views: the three panels and the two full-screen modes: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct ViewsState {
  bool fullScreen = false;
  bool remote_fullScreen = false;
  // Geometry of the send and return videos taken at start-up.
  double fast_width = unset_number, fast_heght = unset_number, fast_x = unset_number,
         fast_y = unset_number, aspect_mat = unset_number;
  double remote_fast_width = unset_number, remote_fast_heght = unset_number,
         remote_fast_x = unset_number, remote_fast_y = unset_number,
         remote_aspect_mat = unset_number;
  double xsize = unset_number, ysize = unset_number;  // display area at start-up
  bool send_video_view_updown_valpha_flag = false;
  bool remote_video_view_updown_valpha_flag = false;
};

}  // namespace vexa
