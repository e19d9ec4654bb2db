// H.264 on libx264, driven directly so that rate changes reach x264_encoder_reconfig and the NAL
// units come out length-prefixed (AVCC), as FLV carries them.

#include <algorithm>
#include <cmath>
#include <thread>

#include "media/flv_tags.hpp"
#include "media/video_encoder.hpp"

extern "C" {
#include <libavutil/rational.h>
#include <x264.h>
}

namespace vexa::media {

namespace {

class H264Encoder final : public VideoCodecEncoder {
 public:
  ~H264Encoder() override {
    if (encoder_) x264_encoder_close(encoder_);
  }

  bool open(const VideoEncoderConfig& config, const VideoRatePlan& plan) {
    x264_param_t p;
    if (x264_param_default_preset(&p, config.h264_preset.c_str(), "zerolatency") < 0) return false;
    p.i_log_level = X264_LOG_NONE;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    p.i_threads = config.threads > 0 ? config.threads : static_cast<int>(std::min(4u, cores));
    p.i_width = config.width;
    p.i_height = config.height;
    p.i_csp = X264_CSP_I420;
    const AVRational fps = av_d2q(std::clamp(config.fps, 0.1, 120.0), 1001);
    p.i_fps_num = static_cast<std::uint32_t>(fps.num);
    p.i_fps_den = static_cast<std::uint32_t>(fps.den);
    p.i_timebase_num = 1;
    p.i_timebase_den = 1000;
    p.b_vfr_input = 0;
    p.b_repeat_headers = 0;  // SPS and PPS travel in the sequence header only
    p.b_annexb = 0;          // 4-byte NAL lengths instead of start codes
    p.i_keyint_max = config.keyframe_interval;
    p.i_level_idc = config.stream.level_idc;
    p.i_bframe = 0;
    apply_plan(p, plan);
    const char* profile =
        config.stream.profile == platform::H264Profile::main ? "main" : "baseline";
    if (x264_param_apply_profile(&p, profile) < 0) return false;
    encoder_ = x264_encoder_open(&p);
    return encoder_ != nullptr && read_headers();
  }

  bool update_rate(const VideoRatePlan& plan) override {
    x264_param_t p;
    x264_encoder_parameters(encoder_, &p);
    apply_plan(p, plan);
    return x264_encoder_reconfig(encoder_, &p) == 0;
  }

  bool encode(const AVFrame& frame, std::uint32_t pts_ms, bool force_keyframe,
              std::vector<Packet>& out) override {
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int i = 0; i < 3; ++i) {
      in.img.plane[i] = frame.data[i];
      in.img.i_stride[i] = frame.linesize[i];
    }
    in.i_pts = pts_ms;
    in.i_type = force_keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    x264_picture_t pic_out;
    const int size = x264_encoder_encode(encoder_, &nals, &nal_count, &in, &pic_out);
    if (size < 0) return false;
    if (size == 0) return true;  // nothing out yet
    if (pic_out.b_keyframe && !headers_sent_) {
      out.push_back(
          sequence_header(static_cast<std::uint32_t>(std::max<std::int64_t>(0, pic_out.i_dts))));
      headers_sent_ = true;
    }
    if (!headers_sent_) return true;  // a decoder could not use it
    // x264 hands the frame's NAL units back to back in one buffer.
    Packet packet;
    packet.kind = PacketKind::video;
    packet.timestamp_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(0, pic_out.i_dts));
    packet.keyframe = pic_out.b_keyframe != 0;
    const auto cts = static_cast<std::int32_t>(pic_out.i_pts - pic_out.i_dts);
    std::span<const std::uint8_t> payload(nals[0].p_payload, static_cast<std::size_t>(size));
    if (!sei_.empty()) {
      sei_.insert(sei_.end(), payload.begin(), payload.end());
      packet.bytes = make_avc_nalu_tag(packet.keyframe, cts, sei_);
      sei_.clear();
    } else {
      packet.bytes = make_avc_nalu_tag(packet.keyframe, cts, payload);
    }
    out.push_back(std::move(packet));
    return true;
  }

 private:
  static void apply_plan(x264_param_t& p, const VideoRatePlan& plan) {
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = static_cast<float>(plan.crf);
    p.rc.i_vbv_max_bitrate = plan.vbv_max_kbps;
    p.rc.i_vbv_buffer_size = plan.vbv_buffer_kbit;
  }

  // Read once after opening: the call reuses the buffer that encoded frames come back in.
  bool read_headers() {
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    if (x264_encoder_headers(encoder_, &nals, &nal_count) < 0) return false;
    std::span<const std::uint8_t> sps, pps;
    for (int i = 0; i < nal_count; ++i) {
      // Each payload starts with its 4-byte length.
      if (nals[i].i_payload <= 4) continue;
      std::span<const std::uint8_t> nal(nals[i].p_payload + 4,
                                        static_cast<std::size_t>(nals[i].i_payload - 4));
      if (nals[i].i_type == NAL_SPS) sps = nal;
      if (nals[i].i_type == NAL_PPS) pps = nal;
      // x264's own settings, sent with the first picture as other x264 users do.
      if (nals[i].i_type == NAL_SEI)
        sei_.assign(nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
    if (sps.empty() || pps.empty()) return false;
    sequence_header_ = make_avc_sequence_header(sps, pps);
    return true;
  }

  Packet sequence_header(std::uint32_t timestamp_ms) const {
    Packet packet;
    packet.kind = PacketKind::video;
    packet.timestamp_ms = timestamp_ms;
    packet.keyframe = true;
    packet.is_sequence_header = true;
    packet.bytes = sequence_header_;
    return packet;
  }

  x264_t* encoder_ = nullptr;
  std::vector<std::uint8_t> sequence_header_;
  std::vector<std::uint8_t> sei_;  // length-prefixed, until the first picture carries it
  bool headers_sent_ = false;
};

}  // namespace

std::unique_ptr<VideoCodecEncoder> open_h264_encoder(const VideoEncoderConfig& config,
                                                     const VideoRatePlan& plan) {
  auto encoder = std::make_unique<H264Encoder>();
  if (!encoder->open(config, plan)) return nullptr;
  return encoder;
}

}  // namespace vexa::media
