#pragma once
// Owning handles for FFmpeg objects, and the library's one-time set-up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vexa::media {

struct AvFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

using FramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Frames shared read-only between the consumers of one capture.
using SharedFrame = std::shared_ptr<const AVFrame>;

// Silences FFmpeg's own logging (the client keeps no log) unless VEXA_FFMPEG_LOG is set, and
// registers the capture devices. Safe to call from any thread, any number of times.
void init_ffmpeg();

// A reference-counted YUV 4:2:0 frame of that size; null when out of memory.
FramePtr make_yuv420_frame(int width, int height);
SharedFrame share(FramePtr frame);

std::string av_error_text(int error);

// Converts the frame into rgba: width * height * 4 bytes, rows packed. swscale never writes
// outside what rgba owns, whatever the width.
void scale_to_rgba(SwsContext* scaler, const AVFrame& frame, std::vector<std::uint8_t>& rgba);

}  // namespace vexa::media
