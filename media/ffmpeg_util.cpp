#include "media/ffmpeg_util.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace vexa::media {

void init_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!std::getenv("VEXA_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
    avdevice_register_all();
  });
}

FramePtr make_yuv420_frame(int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

SharedFrame share(FramePtr frame) {
  return SharedFrame(frame.release(), [](const AVFrame* f) {
    AVFrame* owned = const_cast<AVFrame*>(f);
    av_frame_free(&owned);
  });
}

std::string av_error_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void scale_to_rgba(SwsContext* scaler, const AVFrame& frame, std::vector<std::uint8_t>& rgba) {
  // swscale's vector code writes whole blocks of 16 pixels: past the end of the last row, and,
  // with rows that are not a whole number of blocks, over the start of the next row before it
  // is written. Rows of whole blocks go straight into the picture, with slack after it; other
  // widths go through rows padded to whole blocks.
  constexpr std::size_t block_bytes = 16 * 4;
  const auto width = static_cast<std::size_t>(std::max(frame.width, 0));
  const auto height = static_cast<std::size_t>(std::max(frame.height, 0));
  const std::size_t row_bytes = width * 4;
  const std::size_t padded_row_bytes = (row_bytes + block_bytes - 1) / block_bytes * block_bytes;
  if (padded_row_bytes == row_bytes) {
    rgba.resize(row_bytes * height + block_bytes);
    std::uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(row_bytes), 0, 0, 0};
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, dst, stride);
    rgba.resize(row_bytes * height);
    return;
  }
  std::vector<std::uint8_t> padded(padded_row_bytes * height + block_bytes);
  std::uint8_t* dst[4] = {padded.data(), nullptr, nullptr, nullptr};
  int stride[4] = {static_cast<int>(padded_row_bytes), 0, 0, 0};
  sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, dst, stride);
  rgba.resize(row_bytes * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + y * row_bytes, padded.data() + y * padded_row_bytes, row_bytes);
  }
}

}  // namespace vexa::media
