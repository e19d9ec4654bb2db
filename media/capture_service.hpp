#pragma once
// The capture service on libavdevice: the machine's cameras and microphones, or, where it has
// none, the synthetic "テストパターン" camera and the synthetic tone microphone, so the whole
// program runs without devices.

#include <memory>
#include <string>
#include <vector>

#include "media/camera_device.hpp"
#include "media/echo_reference.hpp"
#include "media/microphone_device.hpp"
#include "media/owner_thread.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

inline constexpr const char* synthetic_camera_name = "テストパターン";
inline constexpr const char* synthetic_microphone_name = "テストトーン";

enum class DeviceChoice {
  system_or_synthetic = 1,  // the machine's devices; the synthetic ones where it has none
  synthetic_only,           // tests and demonstrations
};

class MediaCaptureService final : public platform::CaptureService {
 public:
  MediaCaptureService(PostToOwner post, DeviceChoice choice = DeviceChoice::system_or_synthetic);
  ~MediaCaptureService() override;

  bool supports_camera() const override { return true; }
  bool supports_microphone() const override { return true; }
  std::vector<std::string> camera_names() const override;
  std::vector<std::string> microphone_names() const override;
  platform::Camera* camera(int position) override;
  platform::Microphone* microphone(int position, platform::MicrophoneForm form) override;

  // What the speaker plays, for the echo canceller: players write into it.
  std::shared_ptr<EchoReference> echo_reference() const { return echo_; }

 private:
  std::shared_ptr<EchoReference> echo_;
  std::vector<std::unique_ptr<CameraDevice>> cameras_;
  std::vector<std::unique_ptr<MicrophoneDevice>> microphones_;
};

}  // namespace vexa::media
