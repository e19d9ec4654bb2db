// Pictures converted for the screen: packed rows of exactly width * height * 4 bytes with every
// pixel converted, whatever the width. swscale's vector code writes blocks of 16 pixels, past the
// last row and over the next row's start, so widths that are no whole number of blocks matter.

#include <gtest/gtest.h>

#include <cstring>

#include "media/ffmpeg_util.hpp"

namespace vexa::media {
namespace {

TEST(ScaleToRgba, EveryPixelOfEveryWidthIsConverted) {
  for (int width : {1, 2, 7, 15, 16, 17, 20, 23, 31, 32, 33, 35, 48, 176, 854, 1080, 1279, 1280}) {
    for (int height : {1, 2, 3, 4, 9}) {
      FramePtr frame = make_yuv420_frame(width, height);
      ASSERT_TRUE(frame);
      // Mid grey: Y 128, U and V neutral.
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame->data[plane], 128,
                    static_cast<std::size_t>(frame->linesize[plane]) * rows);
      }
      SwsPtr scaler(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
      ASSERT_TRUE(scaler);
      std::vector<std::uint8_t> rgba;
      scale_to_rgba(scaler.get(), *frame, rgba);
      ASSERT_EQ(rgba.size(), static_cast<std::size_t>(width) * height * 4)
          << width << "x" << height;
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_NEAR(rgba[i], 128, 16) << width << "x" << height << " at " << i;
        EXPECT_EQ(rgba[i + 3], 255) << width << "x" << height << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vexa::media
