#pragma once
// Camera and microphone capture with their encoders, and the device list.
// All calls are made on the event thread; every callback arrives there too, on a later turn
// (never inside the call that caused it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/video_surface.hpp"

namespace vexa::platform {

enum class PermissionStatus {
  granted = 1,  // the device can be opened
  denied,       // the device exists but cannot be opened (no access right, held elsewhere)
  unknown,      // not asked yet
};

using PermissionAnswer = std::function<void(PermissionStatus)>;

// What a camera gives up when it cannot deliver the mode asked for.
enum class SizePriority {
  keep_size = 1,    // keep width and height, lower the frame rate
  keep_frame_rate,  // keep the frame rate, lower width and height
};

struct CaptureMode {
  int width = 160;
  int height = 120;
  double fps = 15;
  SizePriority priority = SizePriority::keep_size;
  bool operator==(const CaptureMode&) const = default;
};

// Video codec of a published stream; set on the stream, the camera only captures.
enum class VideoCodec {
  sorenson_spark = 1,  // the default
  h264,
};

enum class H264Profile {
  baseline = 1,
  main,
};

struct VideoStreamSettings {
  VideoCodec codec = VideoCodec::sorenson_spark;
  H264Profile profile = H264Profile::baseline;  // H.264 only
  int level_idc = 30;                           // H.264 only: ten times the level, 31 is 3.1
  bool operator==(const VideoStreamSettings&) const = default;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string name() const = 0;
  virtual PermissionStatus permission_status() const = 0;
  // Asks for access; the answer arrives later on the event thread (at once when already known).
  virtual void request_permission(PermissionAnswer on_answer) = 0;
};

// The step of every permission-guarded chain: goes on at once when access is granted or there is
// no device to take; asks otherwise and goes on only on a grant (a refusal ends the chain).
template <class Next>
void when_permitted(CaptureDevice* device, Next next) {
  if (!device || device->permission_status() == PermissionStatus::granted) {
    next();
    return;
  }
  device->request_permission([next](PermissionStatus answer) {
    if (answer == PermissionStatus::granted) next();
  });
}

// A camera is also a picture source: attach it to a video surface to show its preview.
class Camera : public CaptureDevice, public PictureSource {
 public:
  // Asks for a mode; the camera keeps what priority says when the device cannot do all of it.
  virtual void set_mode(const CaptureMode& mode) = 0;
  virtual CaptureMode mode() const = 0;    // the mode in effect (may differ from the one asked)
  virtual double current_fps() const = 0;  // frames captured during the last second

  // Bandwidth in bytes per second (0: no limit) and picture quality 1..100 (0: let the quality
  // vary to hold the bandwidth). Takes effect on a running broadcast within one key-frame
  // interval, without restarting the stream.
  virtual void set_quality(std::int64_t bandwidth_bytes_per_s, int quality) = 0;
  virtual std::int64_t bandwidth_bytes_per_s() const = 0;
  virtual int quality() const = 0;

  virtual void set_key_frame_interval(int frames) = 0;
  virtual int key_frame_interval() const = 0;
};

enum class AudioCodec {
  nellymoser = 1,  // mono, at rate_khz
  speex,           // wideband, 16 kHz, encode quality 0..10
};

enum class EchoCancelMode {
  full_duplex = 1,  // cancel the echo of what the speaker plays, both sides talk at once
  half_duplex,      // mute the microphone while the speaker plays
  headset,          // no echo cancelling, noise suppression only
  off,
};

struct EchoCancelOptions {
  EchoCancelMode mode = EchoCancelMode::full_duplex;
  bool auto_gain = false;
  int echo_path_ms = 128;  // length of the echo the canceller models
  bool non_linear_processing = true;
  bool operator==(const EchoCancelOptions&) const = default;
};

// How a microphone was taken: as it is, or in its echo-cancelling form.
enum class MicrophoneForm {
  plain = 1,
  echo_cancelling,
};

class Microphone : public CaptureDevice {
 public:
  virtual void set_codec(AudioCodec codec) = 0;
  virtual AudioCodec codec() const = 0;
  // Nellymoser sample rate as chosen in kHz (44, 22, 11, 8, 5); the nearest rate the stream
  // format carries is used (44 means 44100 Hz, 11 means 11025 Hz).
  virtual void set_rate_khz(int khz) = 0;
  virtual int rate_khz() const = 0;
  virtual void set_encode_quality(int quality) = 0;  // Speex, 0..10
  virtual int encode_quality() const = 0;
  virtual void set_gain(double gain) = 0;  // 0 mute, 50 unchanged, 100 loudest
  virtual double gain() const = 0;
  // Below level (0..100) for timeout_ms the microphone sends nothing; level 0 sends always.
  virtual void set_silence_level(int level, int timeout_ms = 2000) = 0;
  virtual int silence_level() const = 0;
  virtual void set_echo_cancel_options(const EchoCancelOptions& options) = 0;
  virtual EchoCancelOptions echo_cancel_options() const = 0;
  virtual MicrophoneForm form() const = 0;
  // Loudness of the last fraction of a second, 0..100; 0 while not capturing.
  virtual int activity_level() const = 0;
};

// The device list and the devices themselves. Devices are owned by the service and live as long
// as it does; asking for the same position again gives the same object.
class CaptureService {
 public:
  virtual ~CaptureService() = default;
  virtual bool supports_camera() const = 0;
  virtual bool supports_microphone() const = 0;
  // Names in the system's order (the position in this list selects the device).
  virtual std::vector<std::string> camera_names() const = 0;
  virtual std::vector<std::string> microphone_names() const = 0;
  // Null when there is no device at that position.
  virtual Camera* camera(int position) = 0;
  // Taking the echo-cancelling form switches the device's echo canceller on (and plain off).
  virtual Microphone* microphone(int position, MicrophoneForm form) = 0;
};

}  // namespace vexa::platform
