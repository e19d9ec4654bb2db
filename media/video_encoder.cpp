/*
 * Each frame goes through encode(): ensure_open() brings the codec in line with the stored
 * settings, over_budget() decides whether the frame may be sent, fit_frame() converts it if
 * needed, and the codec appends packets whose sizes are charged to the byte budget. configure()
 * only stores settings, so a change or an opening failure shows at the next encode(). A key frame
 * that is owed stays owed through drops and failures until a frame is encoded.
 */
#include "media/video_encoder.hpp"

#include <algorithm>

namespace vexa::media {

namespace {

// What forces a reopen: everything but the two rate knobs.
bool same_shape(const VideoEncoderConfig& a, const VideoEncoderConfig& b) {
  return a.stream == b.stream && a.width == b.width && a.height == b.height && a.fps == b.fps &&
         a.keyframe_interval == b.keyframe_interval && a.threads == b.threads &&
         a.h264_preset == b.h264_preset;
}

}  // namespace

void VideoEncoder::configure(const VideoEncoderConfig& config) {
  config_ = config;
  // Rounded down to even, as 4:2:0 chroma halves both sides: 321 becomes 320, and 10 is raised to
  // 16.
  config_.width = std::max(16, config.width / 2 * 2);
  config_.height = std::max(16, config.height / 2 * 2);
  config_.keyframe_interval = std::max(1, config.keyframe_interval);
  configured_ = true;
}

bool VideoEncoder::ensure_open() {
  if (!configured_) return false;
  const VideoRatePlan plan =
      plan_video_rate(config_.bandwidth_bytes_per_s, config_.quality, config_.stream.level_idc);
  if (codec_ && same_shape(config_, open_config_)) {
    if (plan == open_plan_) return true;
    if (codec_->update_rate(plan)) {
      open_plan_ = plan;
      open_config_ = config_;
      return true;
    }
  }
  // Reached when the shape changed or the codec refused the new rate. If opening fails, codec_
  // stays null and the next frame tries again.
  codec_.reset();
  codec_ = config_.stream.codec == platform::VideoCodec::h264 ? open_h264_encoder(config_, plan)
                                                              : open_spark_encoder(config_, plan);
  if (!codec_) return false;
  ++reopen_count_;
  open_config_ = config_;
  open_plan_ = plan;
  return true;
}

// The result is either the caller's frame or scaled_, which the next converted frame overwrites.
const AVFrame* VideoEncoder::fit_frame(const AVFrame& frame) {
  if (frame.width == config_.width && frame.height == config_.height &&
      frame.format == AV_PIX_FMT_YUV420P) {
    return &frame;
  }
  if (!scaled_ || scaled_->width != config_.width || scaled_->height != config_.height) {
    scaled_ = make_yuv420_frame(config_.width, config_.height);
    if (!scaled_) return nullptr;
  }
  // sws_getCachedContext() reuses or frees the context it is given, so scaler_ must let go of it
  // first.
  scaler_.reset(sws_getCachedContext(
      scaler_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
      config_.width, config_.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_ || av_frame_make_writable(scaled_.get()) < 0) return nullptr;
  sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, scaled_->data,
            scaled_->linesize);
  return scaled_.get();
}

bool VideoEncoder::over_budget(std::int64_t pts_ms) {
  if (open_plan_.mode == RateMode::constant_quality) {
    // Forgets the balance, so a later limited plan starts with a full buffer.
    budget_pts_ms_ = -1;
    return false;
  }
  const double limit_bytes_per_ms = static_cast<double>(open_plan_.bitrate_bps) / 8000.0;
  const double ceiling = static_cast<double>(open_plan_.buffer_bits) / 8.0;
  if (budget_pts_ms_ < 0) {
    budget_bytes_ = ceiling;
  } else {
    budget_bytes_ += limit_bytes_per_ms * static_cast<double>(pts_ms - budget_pts_ms_);
  }
  budget_bytes_ = std::min(budget_bytes_, ceiling);
  budget_pts_ms_ = pts_ms;
  // One large frame may push the balance below zero; later frames are dropped until it is repaid.
  // At 800000 bit/s, 100 bytes return per ms, so a debt of 3000 bytes lasts 30 ms.
  return budget_bytes_ < 0;
}

bool VideoEncoder::encode(const AVFrame& frame, std::uint32_t pts_ms, bool force_keyframe,
                          std::vector<Packet>& out) {
  const int reopens = reopen_count_;
  if (!ensure_open()) return false;
  keyframe_owed_ = keyframe_owed_ || force_keyframe || reopen_count_ != reopens;
  // Encoders need strictly increasing times.
  std::int64_t pts = pts_ms;
  if (pts <= last_pts_ms_) pts = last_pts_ms_ + 1;
  if (over_budget(pts)) {
    ++dropped_frames_;
    return true;
  }
  const AVFrame* input = fit_frame(frame);
  if (!input) return false;
  last_pts_ms_ = pts;
  const std::size_t first = out.size();
  if (!codec_->encode(*input, static_cast<std::uint32_t>(pts), keyframe_owed_, out)) {
    codec_.reset();
    return false;
  }
  keyframe_owed_ = false;
  // Starts at first, since out may already hold packets of earlier calls.
  for (std::size_t i = first; i < out.size(); ++i)
    budget_bytes_ -= static_cast<double>(out[i].bytes.size());
  return true;
}

}  // namespace vexa::media
