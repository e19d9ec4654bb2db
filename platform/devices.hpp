#pragma once
#include <string>
#include <vector>

namespace vexa::platform {

// Names of the capture devices in the platform's order, as the start-up lists them.
class DeviceNames {
 public:
  virtual ~DeviceNames() = default;
  virtual std::vector<std::string> camera_names() const = 0;
  virtual std::vector<std::string> microphone_names() const = 0;
};

}  // namespace vexa::platform
