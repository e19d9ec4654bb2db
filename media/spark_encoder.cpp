// Sorenson Spark on FFmpeg's "flv" encoder (H.263 family).

#include <algorithm>

#include "media/flv_tags.hpp"
#include "media/video_encoder.hpp"

extern "C" {
#include <libavutil/rational.h>
}

namespace vexa::media {

namespace {

// Holds one encoder context for its whole life: open() must succeed before encode() is called, and
// open_spark_encoder() returns the object only if it did. plan_ carries the quantiser from
// update_rate() to the next frame.
class SparkEncoder final : public VideoCodecEncoder {
 public:
  bool open(const VideoEncoderConfig& config, const VideoRatePlan& plan) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    if (!codec) return false;
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_) return false;
    AVCodecContext* c = context_.get();
    c->width = config.width;
    c->height = config.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, so pts and dts need no conversion.
    c->time_base = AVRational{1, 1000};
    // Numerator and denominator stay within 1001; an fps of 0 becomes 1/10.
    c->framerate = av_d2q(std::clamp(config.fps, 0.1, 120.0), 1001);
    c->gop_size = config.keyframe_interval;
    // Without B-frames packets come out in input order, with no wait for later frames.
    c->max_b_frames = 0;
    c->thread_count = 1;
    plan_ = plan;
    if (plan.mode == RateMode::constant_quality) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = plan.qscale * FF_QP2LAMBDA;
    } else {
      // A target under the ceiling leaves the rate controller room to work.
      c->bit_rate = plan.bitrate_bps * 7 / 8;
      // For 16,000 bytes/s the target is 112,000 bit/s, the ceiling 128,000, and the buffer 64,000
      // bits with a starting level of 48,000.
      c->rc_max_rate = plan.bitrate_bps;
      c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(plan.buffer_bits, INT32_MAX));
      c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
      c->bit_rate_tolerance = static_cast<int>(std::min<std::int64_t>(plan.bitrate_bps, INT32_MAX));
      // The finest step allowed is the one the quality asks for, so spare bandwidth is not spent
      // beyond it; 31 is the coarsest step.
      c->qmin = plan.qscale;
      c->qmax = 31;
    }
    packet_.reset(av_packet_alloc());
    return packet_ && avcodec_open2(c, codec, nullptr) >= 0;
  }

  // Only the fixed quantiser can change per frame; a bitrate needs a new rate controller.
  bool update_rate(const VideoRatePlan& plan) override {
    // False tells the caller that the running encoder cannot follow and a new one has to be
    // opened.
    if (plan.mode != RateMode::constant_quality || plan_.mode != RateMode::constant_quality)
      return false;
    plan_ = plan;
    return true;
  }

  bool encode(const AVFrame& frame, std::uint32_t pts_ms, bool force_keyframe,
              std::vector<Packet>& out) override {
    // The clone shares the picture data but has its own fields, so the caller's frame keeps its
    // timestamp and type.
    FramePtr input(av_frame_clone(&frame));
    if (!input) return false;
    input->pts = pts_ms;
    // NONE leaves the choice to the encoder, which then places key frames by gop_size.
    input->pict_type = force_keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (plan_.mode == RateMode::constant_quality) input->quality = plan_.qscale * FF_QP2LAMBDA;
    if (avcodec_send_frame(context_.get(), input.get()) < 0) return false;
    for (;;) {
      const int r = avcodec_receive_packet(context_.get(), packet_.get());
      // EAGAIN means the encoder wants another frame first: that is success, even if nothing was
      // added to out.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      Packet packet;
      packet.kind = PacketKind::video;
      packet.timestamp_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(0, packet_->dts));
      packet.keyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      packet.bytes = make_sorenson_tag(packet.keyframe,
                                       {packet_->data, static_cast<std::size_t>(packet_->size)});
      out.push_back(std::move(packet));
      av_packet_unref(packet_.get());
    }
  }

 private:
  CodecContextPtr context_;
  PacketPtr packet_;
  VideoRatePlan plan_;
};

}  // namespace

std::unique_ptr<VideoCodecEncoder> open_spark_encoder(const VideoEncoderConfig& config,
                                                      const VideoRatePlan& plan) {
  auto encoder = std::make_unique<SparkEncoder>();
  if (!encoder->open(config, plan)) return nullptr;
  return encoder;
}

}  // namespace vexa::media
