/*
 * Turns flat grey pictures into Sorenson Spark video tags and decodes H.264 tags back into size,
 * time, key flag and mean luma. A tag body carries one leading byte before Spark data and five
 * before AVC data. Since each source grey follows from its frame index, a decoded picture can be
 * matched to its source frame. Tags must reach the decoder in stream order, a sequence header
 * ahead of its pictures.
 */
#include "tests/viewer/picture_fixture.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace devserver::viewer::test {

// Stays within 30 to 219. Since 37 and 190 share no factor, 190 successive indexes give distinct
// greys: 5 gives 215, 6 wraps to 62.
int grey_of_frame(int index) { return 30 + (index * 37) % 190; }

std::vector<VideoTag> published_spark(int width, int height, int frames, int frame_ms, int gop,
                                      std::uint32_t start_ms, int first_index) {
  std::vector<VideoTag> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
  AVCodecContext* e = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!e) return out;
  e->width = width;
  e->height = height;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is a millisecond, so a packet's pts serves directly as the tag timestamp.
  e->time_base = AVRational{1, 1000};
  e->gop_size = gop;
  e->bit_rate = 300'000;
  // Every frame is a new grey: without this each would be taken for a scene change (intra).
  av_opt_set_int(e, "sc_threshold", 1'000'000'000, AV_OPT_SEARCH_CHILDREN);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  if (avcodec_open2(e, codec, nullptr) == 0 && f && p) {
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f, 0) == 0) {
      for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy then.
        if (av_frame_make_writable(f) < 0) break;
        const int grey = grey_of_frame(first_index + i);
        for (int y = 0; y < height; ++y) std::fill_n(f->data[0] + y * f->linesize[0], width, grey);
        for (int plane = 1; plane < 3; ++plane)
          for (int y = 0; y < height / 2; ++y)
            std::fill_n(f->data[plane] + y * f->linesize[plane], width / 2, 128);
        f->pts = start_ms + static_cast<std::int64_t>(i) * frame_ms;
        // Counts from this call's first frame, not from first_index; gop must not be zero.
        f->pict_type = i % gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(e, f) < 0) break;
        while (avcodec_receive_packet(e, p) == 0) {
          // The high four bits give the frame type (1 key, 2 inter), the low four the codec, 2 for
          // Spark.
          const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
          VideoTag t{static_cast<std::uint32_t>(p->pts),
                     {key ? std::uint8_t{0x12} : std::uint8_t{0x22}}};
          t.body.insert(t.body.end(), p->data, p->data + p->size);
          out.push_back(std::move(t));
          av_packet_unref(p);
        }
      }
    }
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&e);
  return out;
}

std::vector<DecodedPicture> decode_avc(const std::vector<VideoTag>& tags) {
  std::vector<DecodedPicture> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* d = nullptr;
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  // Captures d by reference, so it reads from whichever decoder is current.
  auto drain = [&] {
    while (avcodec_receive_frame(d, f) == 0) {
      double sum = 0;
      for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
      out.push_back({static_cast<std::uint32_t>(f->pts), f->width, f->height, f->key_frame != 0,
                     sum / (f->width * f->height)});
      av_frame_unref(f);
    }
  };
  for (const VideoTag& t : tags) {
    if (t.body.size() < 5 || (t.body[0] & 0x0F) != 7) continue;
    if (t.body[1] == 0) {
      // A null packet flushes the old decoder, whose delayed pictures would otherwise be lost with
      // it.
      if (d && avcodec_send_packet(d, nullptr) == 0) drain();
      avcodec_free_context(&d);
      d = avcodec_alloc_context3(codec);
      const std::size_t size = t.body.size() - 5;
      // The context owns this buffer and frees it, so it must come from FFmpeg's allocator, with
      // zeroed padding.
      d->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
      std::copy(t.body.begin() + 5, t.body.end(), d->extradata);
      d->extradata_size = static_cast<int>(size);
      d->thread_count = 1;
      // On failure d becomes null, and pictures are skipped until the next header.
      if (avcodec_open2(d, codec, nullptr) < 0) avcodec_free_context(&d);
      continue;
    }
    if (!d) continue;
    if (av_new_packet(p, static_cast<int>(t.body.size() - 5)) < 0) continue;
    std::copy(t.body.begin() + 5, t.body.end(), p->data);
    p->pts = t.timestamp_ms;
    if (avcodec_send_packet(d, p) == 0) drain();
    av_packet_unref(p);
  }
  if (d && avcodec_send_packet(d, nullptr) == 0) drain();
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&d);
  return out;
}

}  // namespace devserver::viewer::test
