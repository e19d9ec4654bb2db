/*
 * Stands in for cameras, microphones and picture surfaces without hardware. The service owns the
 * devices: the code under test gets them through the platform interface, while the test reaches
 * the same objects through the fake_ accessors. Both device kinds inherit the permission part,
 * where their request_permission() parks the handler and answer() releases it. A few setters also
 * count their calls, so a repeated identical setting can be told from none.
 */
#pragma once
// Fakes of the capture devices and the video surfaces: every setting the code under test makes
// is kept for the test to read; permission requests wait until the test answers them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.hpp"
#include "platform/video_surface.hpp"

namespace vexa::test {

// Permission handling shared by both device kinds.
class FakePermission {
 public:
  // Starts as granted, so code that checks the status first goes ahead by default. A request is
  // held for an answer whatever the status says.
  platform::PermissionStatus status = platform::PermissionStatus::granted;
  int requests = 0;
  bool pending() const { return static_cast<bool>(answer_); }
  // The user's answer to the request in flight (it also becomes the status); false when none.
  bool answer(platform::PermissionStatus status);

 protected:
  void request(platform::PermissionAnswer on_answer) {
    ++requests;
    // There is one slot: a second request before the answer replaces the first, whose handler then
    // never runs, although requests counts both.
    answer_ = std::move(on_answer);
  }

 private:
  platform::PermissionAnswer answer_;
};

class FakeCamera : public platform::Camera, public FakePermission {
 public:
  explicit FakeCamera(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  platform::PermissionStatus permission_status() const override { return status; }
  void request_permission(platform::PermissionAnswer on_answer) override {
    request(std::move(on_answer));
  }
  platform::PictureFeed& picture_feed() override { return feed_; }

  void set_mode(const platform::CaptureMode& m) override {
    mode_ = m;
    // Counts calls, not changes, so setting the same mode twice gives 2.
    ++mode_sets;
  }
  platform::CaptureMode mode() const override { return mode_; }
  // This is the rate of the mode last set, not a measured one.
  double current_fps() const override { return mode_.fps; }
  void set_quality(std::int64_t bandwidth, int quality) override {
    bandwidth_ = bandwidth;
    quality_ = quality;
  }
  std::int64_t bandwidth_bytes_per_s() const override { return bandwidth_; }
  int quality() const override { return quality_; }
  void set_key_frame_interval(int frames) override { key_frames_ = frames; }
  int key_frame_interval() const override { return key_frames_; }

  int mode_sets = 0;

 private:
  std::string name_;
  platform::PictureFeed feed_;
  platform::CaptureMode mode_;
  std::int64_t bandwidth_ = 16384;
  int quality_ = 50;
  int key_frames_ = 15;
};

class FakeMicrophone : public platform::Microphone, public FakePermission {
 public:
  explicit FakeMicrophone(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  platform::PermissionStatus permission_status() const override { return status; }
  void request_permission(platform::PermissionAnswer on_answer) override {
    request(std::move(on_answer));
  }

  void set_codec(platform::AudioCodec c) override { codec_ = c; }
  platform::AudioCodec codec() const override { return codec_; }
  void set_rate_khz(int khz) override { rate_khz_ = khz; }
  int rate_khz() const override { return rate_khz_; }
  void set_encode_quality(int q) override { encode_quality_ = q; }
  int encode_quality() const override { return encode_quality_; }
  void set_gain(double g) override { gain_ = g; }
  double gain() const override { return gain_; }
  void set_silence_level(int level, int timeout_ms) override {
    silence_level_ = level;
    // Kept in a public field because silence_level() returns the level alone.
    silence_timeout_ms = timeout_ms;
  }
  int silence_level() const override { return silence_level_; }
  void set_echo_cancel_options(const platform::EchoCancelOptions& o) override {
    echo_ = o;
    // Lets a test see that the options were applied again even when their values did not change.
    ++echo_sets;
  }
  platform::EchoCancelOptions echo_cancel_options() const override { return echo_; }
  platform::MicrophoneForm form() const override { return form_; }
  int activity_level() const override { return activity; }

  // The service calls this on each successful lookup with the form that was asked for.
  void set_form(platform::MicrophoneForm f) { form_ = f; }
  // The test writes this to imitate sound; activity_level() passes it on unchanged.
  int activity = 0;
  int echo_sets = 0;
  int silence_timeout_ms = 0;

 private:
  std::string name_;
  platform::AudioCodec codec_ = platform::AudioCodec::nellymoser;
  int rate_khz_ = 8;
  int encode_quality_ = 6;
  double gain_ = 50;
  int silence_level_ = 10;
  platform::EchoCancelOptions echo_{platform::EchoCancelMode::off, true, 0, false};
  platform::MicrophoneForm form_ = platform::MicrophoneForm::plain;
};

class FakeCaptureService : public platform::CaptureService {
 public:
  FakeCaptureService(std::vector<std::string> cameras, std::vector<std::string> microphones);

  bool supports_camera() const override { return camera_support; }
  bool supports_microphone() const override { return microphone_support; }
  std::vector<std::string> camera_names() const override;
  std::vector<std::string> microphone_names() const override;
  platform::Camera* camera(int position) override;
  platform::Microphone* microphone(int position, platform::MicrophoneForm form) override;

  // Ignores the support switches, so a test can prepare a device that camera() would refuse. A
  // position out of range throws std::out_of_range; a negative one does too, since the cast turns
  // it into a huge index.
  FakeCamera& fake_camera(int position) { return *cameras_.at(static_cast<std::size_t>(position)); }
  FakeMicrophone& fake_microphone(int position) {
    return *microphones_.at(static_cast<std::size_t>(position));
  }

  // Switching this off makes camera() return null, but camera_names() still lists the devices.
  bool camera_support = true;
  bool microphone_support = true;

 private:
  std::vector<std::unique_ptr<FakeCamera>> cameras_;
  std::vector<std::unique_ptr<FakeMicrophone>> microphones_;
};

class FakeVideoSurface : public platform::VideoSurface {
 public:
  void attach(platform::PictureSource& source) override {
    source_ = &source;
    ++attaches;
  }
  void detach() override {
    source_ = nullptr;
    // Detaching counts as a clear as well: attach, detach, clear leaves attaches at 1 and clears
    // at 2.
    ++clears;
  }
  // Only counted; the source stays attached, unlike after detach().
  void clear() override { ++clears; }
  bool attached() const override { return source_ != nullptr; }
  void set_rect(const platform::SurfaceRect& r) override { rect_ = r; }
  platform::SurfaceRect rect() const override { return rect_; }
  void set_alpha(double a) override { alpha_ = a; }
  double alpha() const override { return alpha_; }
  void set_stacking_order(int o) override { order_ = o; }
  int stacking_order() const override { return order_; }
  void set_visible(bool v) override { visible_ = v; }
  bool visible() const override { return visible_; }

  platform::PictureSource* source() const { return source_; }
  int attaches = 0;
  int clears = 0;

 private:
  // Not owned. It is null until attach() and again after detach(), and attached() is derived from
  // it.
  platform::PictureSource* source_ = nullptr;
  platform::SurfaceRect rect_;
  double alpha_ = 1;
  int order_ = 0;
  bool visible_ = true;
};

// Surfaces made on first use, by name.
class FakeVideoSurfaces : public platform::VideoSurfaces {
 public:
  platform::VideoSurface* surface(std::string_view name) override;
  FakeVideoSurface& fake(std::string_view name) {
    // The downcast holds because surface() puts nothing but FakeVideoSurface objects in the map.
    // Asking for an unknown name creates that surface, so this cannot show whether the code under
    // test ever used it.
    return static_cast<FakeVideoSurface&>(*surface(name));
  }

 private:
  // The transparent comparison lets find() take a string_view without building a string first.
  std::map<std::string, std::unique_ptr<FakeVideoSurface>, std::less<>> surfaces_;
};

}  // namespace vexa::test
