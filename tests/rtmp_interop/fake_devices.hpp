/*
 * Stands in for capture hardware and the media pipeline, so stream code can run with no devices or
 * codecs. The bridge hands out encoders and playbacks that keep a reference to it and write what
 * they receive into its public fields, where a test reads it. Encoded output goes the other way:
 * the sink passed in when an encoder is requested is kept for the test to call. The bridge must
 * therefore outlive the encoders and playbacks it created.
 */
#pragma once
// A camera and a microphone that do nothing, and a media bridge whose encoder output the test
// drives: enough to attach devices to a published stream and to see what a played stream gets.

#include <vector>

#include "platform/capture.hpp"
#include "platform/qt/rtmp/media_bridge.hpp"

namespace vexa::test {

class NullCamera final : public platform::Camera {
 public:
  std::string name() const override { return "cam"; }
  platform::PermissionStatus permission_status() const override {
    return platform::PermissionStatus::granted;
  }
  // The answer callback is dropped without being called; code that waits for it gets nothing,
  // though the status already reads granted.
  void request_permission(platform::PermissionAnswer) override {}
  platform::PictureFeed& picture_feed() override { return feed_; }
  // The mode is the one camera setting that reads back; the other setters discard their values.
  void set_mode(const platform::CaptureMode& m) override { mode_ = m; }
  platform::CaptureMode mode() const override { return mode_; }
  double current_fps() const override { return 0; }
  void set_quality(std::int64_t, int) override {}
  std::int64_t bandwidth_bytes_per_s() const override { return 0; }
  int quality() const override { return 0; }
  void set_key_frame_interval(int) override {}
  int key_frame_interval() const override { return 0; }

 private:
  platform::PictureFeed feed_;
  platform::CaptureMode mode_;
};

// Setters are ignored and getters return constants, so a test can't confirm a setting by reading
// it back: after set_rate_khz(8), rate_khz() is still 16.
class NullMicrophone final : public platform::Microphone {
 public:
  std::string name() const override { return "mic"; }
  platform::PermissionStatus permission_status() const override {
    return platform::PermissionStatus::granted;
  }
  void request_permission(platform::PermissionAnswer) override {}
  void set_codec(platform::AudioCodec) override {}
  platform::AudioCodec codec() const override { return platform::AudioCodec::speex; }
  void set_rate_khz(int) override {}
  int rate_khz() const override { return 16; }
  void set_encode_quality(int) override {}
  int encode_quality() const override { return 6; }
  void set_gain(double) override {}
  double gain() const override { return 50; }
  void set_silence_level(int, int) override {}
  int silence_level() const override { return 0; }
  void set_echo_cancel_options(const platform::EchoCancelOptions&) override {}
  platform::EchoCancelOptions echo_cancel_options() const override { return {}; }
  platform::MicrophoneForm form() const override { return platform::MicrophoneForm::plain; }
  int activity_level() const override { return 0; }
};

class ScriptedBridge final : public platform::qt::MediaBridge {
 public:
  struct Encoder final : platform::qt::MediaEncoder {
    // Counts live encoders together with the destructor: two created and one destroyed leaves 1,
    // which lets a test detect a leaked or early released encoder.
    explicit Encoder(ScriptedBridge& b) : bridge(b) { ++bridge.encoders; }
    ~Encoder() override { --bridge.encoders; }
    void set_video_settings(const platform::VideoStreamSettings& s) override {
      bridge.video_settings.push_back(s);
    }
    // One slot per bridge, so the latest attach from any encoder wins. Destroying the encoder
    // doesn't clear it.
    void attach_camera(platform::Camera* c) override { bridge.camera = c; }
    void attach_microphone(platform::Microphone* m) override { bridge.microphone = m; }
    ScriptedBridge& bridge;
  };
  struct Playback final : platform::qt::MediaPlayback {
    explicit Playback(ScriptedBridge& b) : bridge(b) {}
    platform::PictureFeed& picture_feed() override { return feed; }
    void push(const platform::qt::MediaPacket& p) override { bridge.played.push_back(p); }
    void set_buffer_time(double s) override { bridge.play_buffer_time = s; }
    double buffer_length() const override { return 0.25; }
    // Not a rate: it returns the number of packets pushed so far through the bridge's playbacks,
    // so three pushes read as 3.
    double current_fps() const override { return static_cast<double>(bridge.played.size()); }
    ScriptedBridge& bridge;
    platform::PictureFeed feed;
  };

  std::unique_ptr<platform::qt::MediaEncoder> encoder(Sink s) override {
    // A second request replaces the first sink; output driven from then on reaches the newest
    // encoder's owner.
    sink = std::move(s);
    return std::make_unique<Encoder>(*this);
  }
  std::unique_ptr<platform::qt::MediaPlayback> playback() override {
    return std::make_unique<Playback>(*this);
  }

  int encoders = 0;
  Sink sink;
  platform::Camera* camera = nullptr;
  platform::Microphone* microphone = nullptr;
  std::vector<platform::VideoStreamSettings> video_settings;
  std::vector<platform::qt::MediaPacket> played;
  // Stays -1 until a playback receives a buffer time, which keeps "not set" distinct from a set
  // value of 0.
  double play_buffer_time = -1;
};

}  // namespace vexa::test
