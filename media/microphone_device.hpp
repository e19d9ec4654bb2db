#pragma once
// A microphone of the capture service: captures on its own thread while a publisher uses it,
// runs the sound path (echo cancelling, gain, level) and hands 10 ms frames to its consumers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "media/audio_backend.hpp"
#include "media/audio_encoder.hpp"
#include "media/audio_processing.hpp"
#include "media/capture_worker.hpp"
#include "media/echo_reference.hpp"
#include "media/owner_thread.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct CapturedAudio {
  std::span<const std::int16_t> samples;  // 10 ms, mono, at encoder.sample_rate_hz
  std::int64_t capture_us = 0;            // first sample, capture clock
  AudioEncoderConfig encoder;             // what the microphone is set to send
};

// Receives every frame on the capture thread; must return quickly.
class AudioFrameSink {
 public:
  virtual ~AudioFrameSink() = default;
  virtual void on_audio_frame(const CapturedAudio& audio) = 0;
};

class MicrophoneDevice final : public platform::Microphone {
 public:
  MicrophoneDevice(std::string name, std::unique_ptr<AudioBackend> backend, PostToOwner post,
                   std::shared_ptr<EchoReference> echo);
  ~MicrophoneDevice() override;

  std::string name() const override { return name_; }
  platform::PermissionStatus permission_status() const override;
  void request_permission(platform::PermissionAnswer on_answer) override;

  void set_codec(platform::AudioCodec codec) override;
  platform::AudioCodec codec() const override;
  void set_rate_khz(int khz) override;
  int rate_khz() const override;
  void set_encode_quality(int quality) override;
  int encode_quality() const override;
  void set_gain(double gain) override;
  double gain() const override;
  void set_silence_level(int level, int timeout_ms = 2000) override;
  int silence_level() const override;
  void set_echo_cancel_options(const platform::EchoCancelOptions& options) override;
  platform::EchoCancelOptions echo_cancel_options() const override;
  platform::MicrophoneForm form() const override;
  int activity_level() const override;

  void set_form(platform::MicrophoneForm form);  // the capture service, when the form is taken
  // Owner thread. Capturing runs while there is a sink.
  void add_sink(std::shared_ptr<AudioFrameSink> sink);
  void remove_sink(const AudioFrameSink* sink);
  bool capturing() const { return worker_.running(); }

 private:
  struct Settings {
    platform::AudioCodec codec = platform::AudioCodec::nellymoser;
    int rate_khz = 8;
    int speex_quality = 6;
    double gain = 50;
    int silence_level = 10;
    int silence_timeout_ms = 2000;
    platform::EchoCancelOptions echo;
    platform::MicrophoneForm form = platform::MicrophoneForm::plain;
  };
  struct Alive {
    MicrophoneDevice* microphone;
  };

  Settings settings() const;
  void update_running();
  void capture_loop();
  void process_frame(std::span<std::int16_t> frame, std::int64_t capture_us, const Settings& s,
                     const AudioEncoderConfig& encoder);

  const std::string name_;
  const std::unique_ptr<AudioBackend> backend_;
  const PostToOwner post_;
  const std::shared_ptr<EchoReference> echo_;
  std::shared_ptr<Alive> alive_;

  mutable std::mutex mutex_;
  Settings settings_;
  SinkList<AudioFrameSink> sinks_;

  std::atomic<int> activity_{0};
  // Capture thread only.
  AudioProcessor processor_;
  std::vector<std::int16_t> far_;
  std::int64_t quiet_since_us_ = -1;
  CaptureThread worker_;  // last: stopped before the rest goes
};

}  // namespace vexa::media
