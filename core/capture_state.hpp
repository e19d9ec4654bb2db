#pragma once
// Capture and quality: capture configuration, presets and settings window, line speed test: the
// fields of the shared application state that this subsystem owns. Field names are the shared
// vocabulary; unset numbers are NaN (see core/values.hpp).

#include <memory>
#include <string>
#include <vector>

#include "core/values.hpp"
#include "platform/capture.hpp"
#include "platform/desktop.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct CaptureState {
  // Devices in use; null when there is none at the chosen position. Owned by the platform.
  platform::Camera* camera = nullptr;
  platform::Microphone* microphone = nullptr;
  platform::PositionSensor* geo_location = nullptr;  // started for remote assistance

  // The last capture configuration: width and height texts, chosen rate, size priority.
  std::vector<std::string> size_w_h;
  double fps_value = unset_number;
  bool setmode = false;
  // Frame rate in force; the adaptive send control lowers and raises it.
  double fps_mc_selectdata_value = unset_number;

  // Capture devices as listed at start-up (with the replacement names).
  std::vector<std::string> theNameArray_cam;
  std::vector<std::string> theNameArray_mic;
  // Preset marks in force: "NO1" ... "NO6" / "NO1", "NO2", or "".
  std::string preset_number_value;
  std::string preset_number_Audio_value;

  // Line speed test.
  std::unique_ptr<platform::RemoteSharedObject> test_speed;
  int count = 0;
  double startDate = unset_number;
  double endDate = unset_number;
  double startDate_gt = 0;
  double endDate_gt = 0;
  double speed_min = unset_number;
  double speed_max = unset_number;
  double speed_total = unset_number;
  std::string speed1, speed2, speed3, speed4, speed5;
  bool waite_time_out = false;
};

}  // namespace vexa
