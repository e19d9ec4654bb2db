// A PulseAudio or ALSA source through libavdevice, read without blocking.

#include <algorithm>
#include <atomic>

#include "media/audio_backend.hpp"
#include "media/ffmpeg_util.hpp"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace vexa::media {

namespace {

// avformat_close_input takes the pointer's address and both closes the input and frees the
// context.
struct FormatContextDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

// Opens the device asking for mono at rate. The device may settle on something else, so callers
// read the real values from the stream.
FormatPtr open_input(const std::string& format, const std::string& device, int rate) {
  init_ffmpeg();
  const AVInputFormat* input = av_find_input_format(format.c_str());
  if (!input) return nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "sample_rate", std::to_string(rate).c_str(), 0);
  av_dict_set(&options, "channels", "1", 0);
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return nullptr;
  // Must be set before opening; it makes av_read_frame return EAGAIN when no sound is ready, which
  // lets read() notice a stop.
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  const int r = avformat_open_input(&raw, device.c_str(), input, &options);
  av_dict_free(&options);
  // A failed avformat_open_input has already freed the context, so there is nothing to release
  // here.
  return r < 0 ? nullptr : FormatPtr(raw);
}

class LibavAudioBackend final : public AudioBackend {
 public:
  LibavAudioBackend(std::string format, std::string device)
      : format_name_(std::move(format)), device_(std::move(device)) {}

  // Returns the device's actual rate, which the caller must convert from. The new input is opened
  // before an old format_ is released, so call close() first when switching rates.
  std::optional<int> open(int preferred_rate_hz) override {
    format_ = open_input(format_name_, device_, preferred_rate_hz);
    if (!format_ || format_->nb_streams < 1) return std::nullopt;
    const AVCodecParameters* par = format_->streams[0]->codecpar;
    if (par->codec_id != AV_CODEC_ID_PCM_S16LE) return std::nullopt;
    rate_ = par->sample_rate;
    channels_ = std::max(1, par->ch_layout.nb_channels);
    packet_.reset(av_packet_alloc());
    open_ = packet_ != nullptr;
    return open_ ? std::optional<int>(rate_) : std::nullopt;
  }

  std::optional<RawAudio> read(Wake& wake) override {
    for (;;) {
      if (wake.stop_requested() || !format_) return std::nullopt;
      const int r = av_read_frame(format_.get(), packet_.get());
      if (r == AVERROR(EAGAIN)) {
        // Nothing captured yet: wait 5 ms and try again, unless the wait is cut short.
        if (!wake.sleep_until(capture_clock_us() + 5000)) return std::nullopt;
        continue;
      }
      if (r < 0) return std::nullopt;
      RawAudio out;
      const auto* pcm = reinterpret_cast<const std::int16_t*>(packet_->data);
      // Bytes to frames: 1920 bytes of 16-bit stereo are 480 frames.
      const std::size_t frames =
          static_cast<std::size_t>(packet_->size) / 2 / static_cast<std::size_t>(channels_);
      out.samples.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels_; ++c)
          sum += pcm[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
        // Averages the channels in an int, so two samples of 30000 sum to 60000 without overflow
        // and give 30000.
        out.samples[i] = static_cast<std::int16_t>(sum / channels_);
      }
      av_packet_unref(packet_.get());
      // The clock is read after the block arrives, so its duration is subtracted: 480 frames at
      // 48000 Hz start 10000 us earlier.
      out.first_sample_us =
          capture_clock_us() - static_cast<std::int64_t>(frames) * 1'000'000 / rate_;
      return out;
    }
  }

  void close() override {
    open_ = false;
    format_.reset();
  }

  platform::PermissionStatus access() const override {
    if (open_) return platform::PermissionStatus::granted;  // held by our own capture
    // Tries a real open and closes it at once. Any failure counts as denied, a missing device
    // included.
    return open_input(format_name_, device_, 16000) ? platform::PermissionStatus::granted
                                                    : platform::PermissionStatus::denied;
  }

 private:
  std::string format_name_;
  std::string device_;
  FormatPtr format_;
  PacketPtr packet_;
  int rate_ = 16000;
  int channels_ = 1;
  std::atomic<bool> open_{false};
};

}  // namespace

std::unique_ptr<AudioBackend> make_libav_audio_backend(std::string format, std::string device) {
  return std::make_unique<LibavAudioBackend>(std::move(format), std::move(device));
}

}  // namespace vexa::media
