// A V4L2 camera through libavdevice: packets decoded (raw or MJPEG) and converted to 4:2:0.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/video_backend.hpp"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace vexa::media {

namespace {

// avformat_close_input closes the device, frees the context and nulls the pointer it is given,
// here just the local copy.
struct FormatContextDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// open tries modes through try_open until one suits, and read then polls the device, decodes and
// scales to mode_. read relies on the decoder, packet and frame that a successful try_open left
// behind.
class V4l2VideoBackend final : public VideoBackend {
 public:
  explicit V4l2VideoBackend(std::string path) : path_(std::move(path)) {}

  std::optional<platform::CaptureMode> open(const platform::CaptureMode& wanted) override {
    init_ffmpeg();
    // Drivers answer an unknown mode with the nearest they have: take a candidate only when it
    // kept what the priority keeps, else the first the device offered.
    std::optional<platform::CaptureMode> first_offered;
    for (const platform::CaptureMode& mode : fallback_modes(wanted)) {
      if (!try_open(mode)) continue;
      // Compares what the device reports with the candidate, not with the first wish. Sizes must
      // match exactly, while rates may differ by a tenth: for 30 fps, 27 passes and 26 does not.
      const bool kept = wanted.priority == platform::SizePriority::keep_size
                            ? mode_.width == mode.width && mode_.height == mode.height
                            : std::fabs(mode_.fps - mode.fps) <= mode.fps * 0.1;
      if (kept) return mode_;
      // Keeps the candidate that was asked for, not the device's answer, so that the same request
      // can be repeated.
      if (!first_offered) first_offered = mode;
    }
    // Has to open again, because each later attempt closed the one before it.
    if (first_offered && try_open(first_offered)) return mode_;
    // Whatever the device gives by default, at its own size and rate.
    if (try_open(std::nullopt)) return mode_;
    return std::nullopt;
  }

  std::optional<RawVideoFrame> read(Wake& wake) override {
    if (!format_) return std::nullopt;
    for (;;) {
      if (wake.stop_requested()) return std::nullopt;
      const int r = av_read_frame(format_.get(), packet_.get());
      if (r == AVERROR(EAGAIN)) {
        // The device is opened non-blocking, so an empty queue returns at once. The 5 ms pause
        // avoids a busy loop, and waiting on wake lets the pause be cut short.
        if (!wake.sleep_until(capture_clock_us() + 5000)) return std::nullopt;
        continue;
      }
      if (r < 0) return std::nullopt;  // device gone
      // Taken before decoding, so that decoding time does not count as capture delay.
      const std::int64_t capture_us = capture_clock_us();
      const bool mine = packet_->stream_index == stream_index_;
      // Packets of other streams are not decoded; -1 sends them down the same path as a rejected
      // packet, after the unref that both need.
      const int sent = mine ? avcodec_send_packet(decoder_.get(), packet_.get()) : -1;
      av_packet_unref(packet_.get());
      if (sent < 0 || avcodec_receive_frame(decoder_.get(), decoded_.get()) < 0) continue;
      RawVideoFrame out;
      out.capture_us = capture_us;
      // Counts delivered frames: a packet that yields no picture uses up no number.
      out.frame_number = frame_number_++;
      out.frame = make_yuv420_frame(mode_.width, mode_.height);
      if (!out.frame) return std::nullopt;
      // The cached context is reused while the size and format stay the same. Ownership is
      // released first because the call may free the old one.
      scaler_.reset(sws_getCachedContext(scaler_.release(), decoded_->width, decoded_->height,
                                         static_cast<AVPixelFormat>(decoded_->format), mode_.width,
                                         mode_.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr));
      if (!scaler_) return std::nullopt;
      sws_scale(scaler_.get(), decoded_->data, decoded_->linesize, 0, decoded_->height,
                out.frame->data, out.frame->linesize);
      av_frame_unref(decoded_.get());
      return out;
    }
  }

  void close() override {
    // With format_ null, read returns nothing until the next successful open.
    decoder_.reset();
    format_.reset();
  }

  platform::PermissionStatus access() const override {
    // Tests access by really opening the device node, without blocking, and closing it again; any
    // failure counts as denied.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return platform::PermissionStatus::granted;
    }
    // EBUSY: another program holds it; it still exists, so access is what is missing.
    return platform::PermissionStatus::denied;
  }

 private:
  bool try_open(const std::optional<platform::CaptureMode>& mode) {
    // Lets go of the device before asking for it again, so that this object's own earlier attempt
    // cannot keep it busy.
    close();
    AVDictionary* options = nullptr;
    if (mode) {
      av_dict_set(&options, "video_size",
                  (std::to_string(mode->width) + "x" + std::to_string(mode->height)).c_str(), 0);
      // With no mode given, neither option is set and the driver keeps its own size and rate.
      av_dict_set(&options, "framerate", std::to_string(mode->fps).c_str(), 0);
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    // Has to be set before the device is opened; it is what makes av_read_frame return EAGAIN
    // instead of waiting.
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    const AVInputFormat* v4l2 = av_find_input_format("video4linux2");
    const int r = v4l2 ? avformat_open_input(&raw, path_.c_str(), v4l2, &options) : -1;
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether the call worked or not.
    av_dict_free(&options);
    if (r < 0) return false;  // avformat_open_input frees raw on failure
    format_.reset(raw);
    if (avformat_find_stream_info(format_.get(), nullptr) < 0) return false;
    stream_index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_index_ < 0) return false;
    const AVStream* stream = format_->streams[stream_index_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
      return false;
    }
    packet_.reset(av_packet_alloc());
    decoded_.reset(av_frame_alloc());
    if (!packet_ || !decoded_) return false;
    // 4:2:0 needs even sides, so 641 becomes 640 and read scales to that. A side of one pixel
    // becomes 0 and fails the final check.
    mode_.width = stream->codecpar->width / 2 * 2;
    mode_.height = stream->codecpar->height / 2 * 2;
    const double rate = av_q2d(stream->avg_frame_rate);
    // An unknown rate of 0/0 turns into NaN, which also fails the comparison, so the requested
    // rate or 15 is used.
    mode_.fps = rate > 0 ? rate : (mode ? mode->fps : 15);
    mode_.priority = mode ? mode->priority : platform::SizePriority::keep_size;
    return mode_.width > 0 && mode_.height > 0;
  }

  std::string path_;
  std::unique_ptr<AVFormatContext, FormatContextDeleter> format_;
  CodecContextPtr decoder_;
  PacketPtr packet_;
  FramePtr decoded_;
  SwsPtr scaler_;
  int stream_index_ = -1;
  platform::CaptureMode mode_;
  std::uint32_t frame_number_ = 0;
};

}  // namespace

// Only stores the path; the device is first touched by open or access.
std::unique_ptr<VideoBackend> make_v4l2_video_backend(const std::string& device_path) {
  return std::make_unique<V4l2VideoBackend>(device_path);
}

}  // namespace vexa::media
