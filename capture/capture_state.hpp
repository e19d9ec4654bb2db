#pragma once
// Capture and quality: capture configuration, presets and settings window, line speed test: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <string>
#include <vector>

#include "core/values.hpp"

namespace vexa {

struct CaptureState {
  // Line speed test.
  int count = 0;
  double startDate_gt = 0;
  double endDate_gt = 0;
  bool waite_time_out = false;
  // Capture devices as listed at start-up (with the replacement names).
  std::vector<std::string> theNameArray_cam;
  std::vector<std::string> theNameArray_mic;
  // Preset marks in force: "NO1" ... "NO6" / "NO1", "NO2", or "".
  std::string preset_number_value;
  std::string preset_number_Audio_value;
};

}  // namespace vexa
