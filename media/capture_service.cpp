/*
 * Builds the set of cameras and microphones once, in the constructor, and afterwards only looks
 * them up. The name lists and the lookups use the same vectors, so the index of a name is the
 * position to pass to the lookup. The vectors own the devices; callers get plain pointers that end
 * with the service.
 */
#include "media/capture_service.hpp"

#include "media/device_list.hpp"

namespace vexa::media {

MediaCaptureService::MediaCaptureService(PostToOwner post, DeviceChoice choice)
    : echo_(std::make_shared<EchoReference>()) {
  // Listing devices calls this too, but with synthetic_only no listing runs.
  init_ffmpeg();
  if (choice == DeviceChoice::system_or_synthetic) {
    for (const DeviceEntry& e : list_cameras()) {
      cameras_.push_back(
          std::make_unique<CameraDevice>(e.name, make_v4l2_video_backend(e.device), post));
    }
    for (const DeviceEntry& e : list_microphones()) {
      microphones_.push_back(std::make_unique<MicrophoneDevice>(
          e.name, make_libav_audio_backend(e.format, e.device), post, echo_));
    }
  }
  // Each kind falls back on its own: a machine with a camera but no microphone gets its real
  // camera and the synthetic tone.
  if (cameras_.empty()) {
    cameras_.push_back(std::make_unique<CameraDevice>(synthetic_camera_name,
                                                      make_synthetic_video_backend(), post));
  }
  if (microphones_.empty()) {
    microphones_.push_back(std::make_unique<MicrophoneDevice>(
        synthetic_microphone_name, make_synthetic_audio_backend(), post, echo_));
  }
}

MediaCaptureService::~MediaCaptureService() = default;

std::vector<std::string> MediaCaptureService::camera_names() const {
  std::vector<std::string> names;
  for (const auto& c : cameras_) names.push_back(c->name());
  return names;
}

std::vector<std::string> MediaCaptureService::microphone_names() const {
  std::vector<std::string> names;
  for (const auto& m : microphones_) names.push_back(m->name());
  return names;
}

platform::Camera* MediaCaptureService::camera(int position) {
  if (position < 0 || position >= static_cast<int>(cameras_.size())) return nullptr;
  return cameras_[static_cast<std::size_t>(position)].get();
}

platform::Microphone* MediaCaptureService::microphone(int position, platform::MicrophoneForm form) {
  if (position < 0 || position >= static_cast<int>(microphones_.size())) return nullptr;
  MicrophoneDevice* m = microphones_[static_cast<std::size_t>(position)].get();
  // There is one device per position, so a new form also reaches whoever already holds this
  // pointer.
  m->set_form(form);
  return m;
}

}  // namespace vexa::media
