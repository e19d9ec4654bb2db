/*
 * Turns FLV video tags of codec 2 into H.264 tags, with one decoder and one encoder kept in Codec
 * between calls. transcode decodes a tag and hands each picture to encode_picture, which settles
 * its time and type and appends the finished tags. open_encoder runs when the first picture to
 * encode arrives or the size changes, and that encoder's header tag goes out ahead of its
 * pictures. Inter frames build on earlier ones, so tags must come in stream order, including those
 * that are not to be encoded.
 */
#include "devserver/viewer/spark_transcoder.hpp"

#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace devserver::viewer {
namespace {

constexpr int flv_video_spark = 2;
constexpr std::uint8_t avc_key = 0x17;
constexpr std::uint8_t avc_inter = 0x27;

/// The NAL units of Annex B bytes (start codes of 3 or 4 bytes), without their start codes.
std::vector<std::span<const std::uint8_t>> nal_units(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> units;
  // npos means no start code was seen yet, so bytes ahead of the first one belong to no unit. 00
  // 00 00 01 67 42 00 00 00 01 68 CE yields 67 42 and 68 CE. The spans point into the input and
  // are valid only as long as it is.
  std::size_t i = 0, start = std::string_view::npos;
  auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    while (end > start && bytes[end - 1] == 0) --end;  // a 4-byte start code's leading zero
    // Empty units are left out, so callers may read nal[0] without a check.
    if (end > start) units.push_back(bytes.subspan(start, end - start));
  };
  while (i + 3 <= bytes.size()) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  close(bytes.size());
  return units;
}

void put32(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

/// "17 00 000000" + AVCDecoderConfigurationRecord of the encoder's SPS and PPS; empty when
/// the headers lack either.
std::vector<std::uint8_t> sequence_header(std::span<const std::uint8_t> annex_b) {
  std::span<const std::uint8_t> sps, pps;
  for (auto nal : nal_units(annex_b)) {
    const int type = nal[0] & 0x1F;
    if (type == 7 && sps.empty()) sps = nal;
    if (type == 8 && pps.empty()) pps = nal;
  }
  // The record repeats bytes 1 to 3 of the SPS (profile, constraint flags, level), so a shorter
  // one cannot be used.
  if (sps.size() < 4 || pps.empty()) return {};
  // The low bits of 0xFF announce 4-byte NAL lengths, which is what encode_picture writes with
  // put32; the two must change together. The low bits of 0xE1 say that one SPS follows.
  std::vector<std::uint8_t> out = {avc_key, 0, 0, 0, 0, 1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  out.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(sps.size()));
  out.insert(out.end(), sps.begin(), sps.end());
  out.push_back(1);
  out.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(pps.size()));
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

}  // namespace

// The encoder stays null until a picture is to be encoded, while the decoder, picture and packet
// exist as soon as codec_ is set. A time of -1 means that the current encoder has had none yet.
struct SparkTranscoder::Codec {
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  bool have_key = false;  // a source key frame was decoded: inter frames have a reference
  std::int64_t last_key_ms = -1;
  std::int64_t last_pts = -1;

  ~Codec() {
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    av_frame_free(&picture);
    av_packet_free(&packet);
  }
};

SparkTranscoder::SparkTranscoder() {
  // The codecs' notes are no news for the server's log.
  av_log_set_level(AV_LOG_ERROR);
}
SparkTranscoder::~SparkTranscoder() = default;

// Both ends are needed: without libx264, transcode would still decode but return no tags.
bool SparkTranscoder::available() {
  return avcodec_find_decoder(AV_CODEC_ID_FLV1) && avcodec_find_encoder_by_name("libx264");
}

// Needs codec_ to be set. On failure the encoder is null, which makes transcode try again with the
// next picture.
bool SparkTranscoder::open_encoder(int width, int height) {
  Codec& c = *codec_;
  avcodec_free_context(&c.encoder);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return false;
  c.encoder = avcodec_alloc_context3(codec);
  if (!c.encoder) return false;
  AVCodecContext* e = c.encoder;
  e->width = width;
  e->height = height;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->time_base = AVRational{1, 1000};  // the FLV clock
  // Puts SPS and PPS into extradata, where transcode takes them for the header tag.
  e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Key frames come where they are asked for (the source's, or a second after the last).
  e->gop_size = 1000;
  // With no B frames, pictures leave in the order they came and decoding time equals display time.
  e->max_b_frames = 0;
  // One thread: a small picture costs less than waking more, and each stream stays one core's.
  e->thread_count = 1;
  av_opt_set(e->priv_data, "preset", "ultrafast", 0);
  // Turns off lookahead and frame delay, so a picture's packet comes out in the call that sent it.
  av_opt_set(e->priv_data, "tune", "zerolatency", 0);
  av_opt_set(e->priv_data, "profile", "baseline", 0);
  // Keeps x264 from adding key frames of its own at scene changes.
  av_opt_set(e->priv_data, "x264-params", "scenecut=0", 0);
  av_opt_set_int(e->priv_data, "forced-idr", 1, 0);
  if (avcodec_open2(e, codec, nullptr) < 0) {
    avcodec_free_context(&c.encoder);
    return false;
  }
  return true;
}

std::vector<VideoTag> SparkTranscoder::transcode(std::uint32_t timestamp_ms,
                                                 std::span<const std::uint8_t> tag, bool encode) {
  std::vector<VideoTag> out;
  if (tag.size() < 2 || (tag[0] & 0x0F) != flv_video_spark) return out;
  const bool source_key = (tag[0] >> 4) == 1;
  // Stored only once the decoder is open, so a failed attempt leaves codec_ null and the next tag
  // starts afresh.
  if (!codec_) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_FLV1);
    if (!decoder) return out;
    auto c = std::make_unique<Codec>();
    c->decoder = avcodec_alloc_context3(decoder);
    c->picture = av_frame_alloc();
    c->packet = av_packet_alloc();
    if (!c->decoder || !c->picture || !c->packet || avcodec_open2(c->decoder, decoder, nullptr) < 0)
      return out;
    codec_ = std::move(c);
  }
  Codec& c = *codec_;
  if (!c.have_key && !source_key) return out;  // nothing to predict from yet
  c.packet->data = const_cast<std::uint8_t*>(tag.data() + 1);
  c.packet->size = static_cast<int>(tag.size() - 1);
  const int sent = avcodec_send_packet(c.decoder, c.packet);
  av_packet_unref(c.packet);
  if (sent < 0) return out;
  // Set only after the decoder took the packet; a refused first key frame keeps the inter frames
  // after it shut out.
  if (source_key) c.have_key = true;
  while (avcodec_receive_frame(c.decoder, c.picture) == 0) {
    if (c.picture->format != AV_PIX_FMT_YUV420P) {
      av_frame_unref(c.picture);
      continue;
    }
    // The picture was decoded all the same, to keep the decoder's reference current. Encoding can
    // thus begin at any later picture without waiting for a key frame from the source.
    if (!encode) {
      av_frame_unref(c.picture);
      continue;
    }
    if (!c.encoder || c.encoder->width != c.picture->width ||
        c.encoder->height != c.picture->height) {
      // A new encoder (the first, or another size) starts with its header and a key frame.
      std::vector<std::uint8_t> header;
      if (open_encoder(c.picture->width, c.picture->height))
        header = sequence_header(
            {c.encoder->extradata, static_cast<std::size_t>(c.encoder->extradata_size)});
      // Empty if the encoder did not open or gave no SPS or PPS. Players could not decode its
      // pictures then, so the encoder is dropped and the picture skipped.
      if (header.empty()) {
        avcodec_free_context(&c.encoder);
        av_frame_unref(c.picture);
        continue;
      }
      out.push_back(VideoTag{timestamp_ms, std::move(header)});
      // Makes encode_picture ask for a key frame even when the source picture is an inter frame.
      c.last_key_ms = -1;
      c.last_pts = -1;
    }
    encode_picture(timestamp_ms, source_key, out);
    av_frame_unref(c.picture);
  }
  return out;
}

void SparkTranscoder::encode_picture(std::uint32_t timestamp_ms, bool source_key,
                                     std::vector<VideoTag>& out) {
  Codec& c = *codec_;
  AVFrame* f = c.picture;
  // The encoder needs rising times; a publisher's repeated stamp moves on by a millisecond.
  std::int64_t pts = timestamp_ms;
  // Stamps 40, 40, 80 become 40, 41, 80.
  if (pts <= c.last_pts) pts = c.last_pts + 1;
  c.last_pts = pts;
  // A source key frame stays one, a new encoder's first picture is one, and otherwise one is due
  // when max_key_interval_ms has passed since the last, so that a source with rare key frames
  // still offers places to join.
  const bool key = source_key || c.last_key_ms < 0 ||
                   pts - c.last_key_ms >= static_cast<std::int64_t>(max_key_interval_ms);
  f->pts = pts;
  // NONE leaves the type to the encoder. It is set for each picture, as the decoder has left the
  // source's own type in the frame.
  f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  f->key_frame = key ? 1 : 0;
  if (avcodec_send_frame(c.encoder, f) < 0) return;
  while (avcodec_receive_packet(c.encoder, c.packet) == 0) {
    const bool is_key = (c.packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Taken from the packet and not from the request, so the interval runs from key frames really
    // produced.
    if (is_key) c.last_key_ms = c.packet->pts;
    VideoTag t;
    t.timestamp_ms = static_cast<std::uint32_t>(c.packet->dts);
    // No B frames: the composition time is 0.
    t.body = {is_key ? avc_key : avc_inter, 1, 0, 0, 0};
    // Start codes give way to lengths: 00 00 00 01 65 88 becomes 00 00 00 02 65 88. The units
    // point into the packet, so it may be released only after the copy.
    for (auto nal : nal_units({c.packet->data, static_cast<std::size_t>(c.packet->size)})) {
      put32(t.body, nal.size());
      t.body.insert(t.body.end(), nal.begin(), nal.end());
    }
    av_packet_unref(c.packet);
    // Five bytes are the tag's prefix alone; a packet without NAL units gives no tag.
    if (t.body.size() > 5) out.push_back(std::move(t));
  }
}

}  // namespace devserver::viewer
