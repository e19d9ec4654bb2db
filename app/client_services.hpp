#pragma once
// The platform of the client, headless or with its window: settings, keyring, timers, HTTP,
// RTMP, capture devices and their encoders and players. The window adds its own (window.hpp).

#include <map>
#include <memory>
#include <string>

#include "media/capture_service.hpp"
#include "media/local_recorder.hpp"
#include "platform/qt/desktop/position_sensor.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/qt_platform.hpp"
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/rtmp/recording_tap.hpp"

class QObject;

namespace vexa::app {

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
  // Says on standard error when the settings record was unreadable and where it was moved.
  void report_unreadable_record() const;
  // From now on every broadcast is also recorded into folder; each recording's index path is
  // said on standard error when it is named. Before the first connection.
  void record_to(const std::string& folder);

  platform::qt::QtPlatform platform;
  platform::qt::QtHttpService http;
  // Cameras and microphones (synthetic ones where the machine has none), and the RTMP client
  // whose published streams encode them and whose played streams decode to pictures and sound.
  media::MediaCaptureService capture;
  platform::qt::FfmpegMediaBridge bridge;
  // The local recording and the published streams' tap into it (none: not recorded); they
  // outlive every connection.
  std::unique_ptr<media::LocalRecorder> recorder;
  std::unique_ptr<platform::qt::RecordingTap> recording_tap;
  platform::qt::QtRtmpService rtmp;
  // The machine's position source, or the synthetic walk (chosen before first use).
  platform::qt::QtPositionSensor position;

 private:
  QObject* owner_;
};

}  // namespace vexa::app
