/*
 * Builds one MPEG-TS segment in memory from FLV tags with libavformat. A custom AVIO context
 * passes the muxer's output to write_out, which appends it to the result vector. mux_ts_segment
 * sets up the streams from the sequence headers, then writes header, packets and trailer in the
 * order libavformat requires. A failed step returns an empty vector, so a caller gets no partial
 * segment.
 */
#include "devserver/viewer/ts_segment.hpp"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace devserver::viewer {
namespace {

constexpr int io_buffer_bytes = 64 * 1024;

int write_out(void* opaque, std::uint8_t* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(opaque);
  out->insert(out->end(), data, data + size);
  return size;
}

// The copy comes from av_mallocz because the codec parameters own it and libavformat frees it with
// the stream. The zeroed padding lets FFmpeg's bit readers run past the end of the data.
bool set_extradata(AVCodecParameters* p, std::span<const std::uint8_t> bytes) {
  p->extradata =
      static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!p->extradata) return false;
  std::memcpy(p->extradata, bytes.data(), bytes.size());
  p->extradata_size = static_cast<int>(bytes.size());
  return true;
}

struct Muxer {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVPacket* packet = nullptr;
  ~Muxer() {
    if (io) {
      // The AVIO context does not free its buffer, and libavformat may have replaced the one it
      // was given, so the current pointer is freed here, before its context.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (format) avformat_free_context(format);
    av_packet_free(&packet);
  }
};

}  // namespace

std::vector<std::uint8_t> mux_ts_segment(std::span<const std::uint8_t> avc_header,
                                         std::span<const std::uint8_t> aac_header,
                                         std::span<const MediaTag> tags) {
  std::vector<std::uint8_t> out;
  if (avc_header.size() <= 5) return out;
  Muxer m;
  if (avformat_alloc_output_context2(&m.format, nullptr, "mpegts", nullptr) < 0) return out;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
  m.io = avio_alloc_context(buffer, io_buffer_bytes, 1, &out, nullptr, write_out, nullptr);
  m.packet = av_packet_alloc();
  if (!m.io || !m.packet) return {};
  m.format->pb = m.io;
  m.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVStream* video = avformat_new_stream(m.format, nullptr);
  if (!video) return {};
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_H264;
  video->time_base = {1, 1000};
  if (!set_extradata(video->codecpar, avc_header.subspan(5))) return {};
  AVStream* audio = nullptr;
  if (aac_header.size() > 2) {
    audio = avformat_new_stream(m.format, nullptr);
    if (!audio) return {};
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_AAC;
    audio->codecpar->sample_rate = 44100;
    av_channel_layout_default(&audio->codecpar->ch_layout, 1);
    audio->time_base = {1, 1000};
    if (!set_extradata(audio->codecpar, aac_header.subspan(2))) return {};
  }
  if (avformat_write_header(m.format, nullptr) < 0) return {};

  for (const MediaTag& t : tags) {
    const bool is_video = t.type == 9;
    if (!is_video && !audio) continue;
    const std::size_t skip = is_video ? 5 : 2;
    if (t.body.size() <= skip || t.body[1] != 1) continue;  // frames only, no headers
    AVStream* st = is_video ? video : audio;
    if (av_new_packet(m.packet, static_cast<int>(t.body.size() - skip)) < 0) return {};
    std::memcpy(m.packet->data, t.body.data() + skip, t.body.size() - skip);
    std::int64_t composition_ms = 0;
    if (is_video) {
      // Signed 24-bit composition time.
      std::int32_t cts = (t.body[2] << 16) | (t.body[3] << 8) | t.body[4];
      // Sign extension: FF FF D8 reads as 16777176 and becomes -40 ms.
      if (cts & 0x800000) cts -= 0x1000000;
      composition_ms = cts;
      if ((t.body[0] >> 4) == 1) m.packet->flags |= AV_PKT_FLAG_KEY;
    }
    m.packet->stream_index = st->index;
    // avformat_write_header may have replaced the time base set above. MPEG-TS counts at 90 kHz,
    // so 40 ms becomes 3600.
    m.packet->dts = av_rescale_q(t.timestamp_ms, {1, 1000}, st->time_base);
    m.packet->pts = av_rescale_q(t.timestamp_ms + composition_ms, {1, 1000}, st->time_base);
    const int written = av_interleaved_write_frame(m.format, m.packet);
    av_packet_unref(m.packet);
    if (written < 0) return {};
  }
  // The trailer writes out packets still held for interleaving, and the flush then moves the rest
  // of the I/O buffer into out.
  if (av_write_trailer(m.format) < 0) return {};
  avio_flush(m.io);
  return out;
}

}  // namespace devserver::viewer
