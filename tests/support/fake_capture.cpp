/*
 * Lends out fake devices and surfaces and releases held permission requests. Devices are built
 * once and handed out as raw pointers, so their settings carry over from one lookup to the next.
 */
#include "tests/support/fake_capture.hpp"

namespace vexa::test {

bool FakePermission::answer(platform::PermissionStatus s) {
  if (!answer_) return false;
  status = s;
  // The member is emptied before the call, so a handler that asks for permission again stores a
  // fresh request that stays pending.
  auto done = std::move(answer_);
  answer_ = nullptr;
  done(s);
  return true;
}

FakeCaptureService::FakeCaptureService(std::vector<std::string> cameras,
                                       std::vector<std::string> microphones) {
  for (auto& n : cameras) cameras_.push_back(std::make_unique<FakeCamera>(std::move(n)));
  for (auto& n : microphones)
    microphones_.push_back(std::make_unique<FakeMicrophone>(std::move(n)));
}

std::vector<std::string> FakeCaptureService::camera_names() const {
  std::vector<std::string> names;
  for (const auto& c : cameras_) names.push_back(c->name());
  return names;
}

std::vector<std::string> FakeCaptureService::microphone_names() const {
  std::vector<std::string> names;
  for (const auto& m : microphones_) names.push_back(m->name());
  return names;
}

platform::Camera* FakeCaptureService::camera(int position) {
  // With two cameras, positions 0 and 1 give a device; -1, 2 or switched-off support gives null.
  if (!camera_support || position < 0 || position >= static_cast<int>(cameras_.size()))
    return nullptr;
  return cameras_[static_cast<std::size_t>(position)].get();
}

platform::Microphone* FakeCaptureService::microphone(int position, platform::MicrophoneForm form) {
  if (!microphone_support || position < 0 || position >= static_cast<int>(microphones_.size()))
    return nullptr;
  auto& m = *microphones_[static_cast<std::size_t>(position)];
  // One object serves both forms, so a later lookup also changes the form seen through earlier
  // pointers.
  m.set_form(form);
  return &m;
}

platform::VideoSurface* FakeVideoSurfaces::surface(std::string_view name) {
  auto it = surfaces_.find(name);
  if (it == surfaces_.end())
    it = surfaces_.emplace(std::string(name), std::make_unique<FakeVideoSurface>()).first;
  return it->second.get();
}

}  // namespace vexa::test
