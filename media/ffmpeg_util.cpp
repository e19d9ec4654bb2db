#include "media/ffmpeg_util.hpp"

#include <cstdlib>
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

}  // namespace vexa::media
