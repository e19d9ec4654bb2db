#pragma once
// The platform of the client, headless or with its window: settings, keyring, timers, HTTP,
// RTMP, capture devices and their encoders and players. The window adds its own (window.hpp).

#include <map>
#include <memory>
#include <string>

#include "app/media_bridge.hpp"
#include "media/capture_service.hpp"
#include "platform/devices.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/qt_platform.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"

class QObject;

namespace vexa::app {

// The start-up lists the devices the capture service found.
class CaptureDeviceNames final : public platform::DeviceNames {
 public:
  explicit CaptureDeviceNames(platform::CaptureService& capture) : capture_(capture) {}
  std::vector<std::string> camera_names() const override { return capture_.camera_names(); }
  std::vector<std::string> microphone_names() const override { return capture_.microphone_names(); }

 private:
  platform::CaptureService& capture_;
};

struct ClientServicesOptions {
  std::string record_name;
  std::map<std::string, std::string> start_parameters;
  std::string record_path;  // empty: the default place
  media::DeviceChoice devices = media::DeviceChoice::system_or_synthetic;
};

class ClientServices {
 public:
  // owner: the application object, on whose thread media results arrive.
  ClientServices(const ClientServicesOptions& options, QObject* owner);
  platform::Services& services() { return platform.services(); }

  platform::qt::QtPlatform platform;
  platform::qt::QtHttpService http;
  media::MediaCaptureService capture;
  CaptureDeviceNames devices{capture};
  LibavMediaBridge bridge;
  platform::qt::QtRtmpService rtmp;
};

}  // namespace vexa::app
