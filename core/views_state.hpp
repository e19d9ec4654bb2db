#pragma once
// Video views: the three panels and the two full-screen modes: the fields of the shared application
// state that this subsystem owns. Field names are the shared vocabulary; unset numbers are NaN (see
// core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct ViewsState {
  // The two modes: field-user (own camera full screen) and instructor (return video full screen).
  bool fullScreen = false;
  bool remote_fullScreen = false;

  // Home size and place of the sent view `videoCamera`, and its height / width.
  double fast_width = unset_number;
  double fast_heght = unset_number;
  double fast_x = unset_number;
  double fast_y = unset_number;
  double aspect_mat = unset_number;

  // The box of the self-monitor view `videoresive` as laid out: a picture size fits into it.
  double monitor_width = unset_number;
  double monitor_height = unset_number;
  double monitor_x = unset_number;

  // The same for the return view `videoremote`; the return video's metadata recomputes the height.
  double remote_fast_width = unset_number;
  double remote_fast_heght = unset_number;
  double remote_fast_x = unset_number;
  double remote_fast_y = unset_number;
  double remote_aspect_mat = unset_number;

  // Display area at start-up.
  double xsize = unset_number;
  double ysize = unset_number;

  // The position map view is open.
  bool gps_view_flag = false;

  // The instructor faded its own camera panel by hand / the return view is faded.
  bool send_video_view_updown_valpha_flag = false;
  bool remote_video_view_updown_valpha_flag = false;
};

}  // namespace vexa
