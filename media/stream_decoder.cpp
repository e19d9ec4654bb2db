/*
 * Turns FLV tag payloads into pictures and mono 16-bit sound through libavcodec. decode_video and
 * decode_audio each parse one tag, open or replace their decoder when the stream calls for it,
 * copy the payload into a reused packet, send it and drain the decoder before returning. An AVC
 * stream has to deliver its sequence header before its pictures, while Sorenson video and the
 * audio codecs open on their first data. The two sides share only the packet and decoder helpers
 * and the errors_ counter, which parse, open and decode failures raise.
 */
#include "media/stream_decoder.hpp"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace vexa::media {

namespace {

// Copies bytes into a packet with the padding FFmpeg's readers may touch.
bool fill_packet(AVPacket* packet, Bytes bytes) {
  // Releases the previous buffer and resets timestamps and flags, so a key flag set for one
  // picture cannot carry over to the next.
  av_packet_unref(packet);
  if (av_new_packet(packet, static_cast<int>(bytes.size())) < 0) return false;
  // memcpy must not be given a null source even for zero bytes, and an empty view may hold one.
  if (!bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
  return true;
}

// Appends value big-endian in size bytes: 300 becomes 00 00 01 2C with size 4, and 01 2C with size
// 2.
void put_length(std::vector<std::uint8_t>& out, std::size_t value, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// avcodec_alloc_context3 records the codec in the context, which is why the callers can pass its
// codec field to avcodec_open2. Null means that FFmpeg lacks the decoder or that memory ran out.
CodecContextPtr new_decoder(AVCodecID id) {
  const AVCodec* decoder = avcodec_find_decoder(id);
  return CodecContextPtr(decoder ? avcodec_alloc_context3(decoder) : nullptr);
}

}  // namespace

bool StreamDecoder::open_video(VideoCodecId codec, Bytes avc_config) {
  video_ = new_decoder(codec == VideoCodecId::avc ? AV_CODEC_ID_H264 : AV_CODEC_ID_FLV1);
  if (!video_) return false;
  video_->max_pixels = max_picture_pixels;
  video_->thread_count = 1;  // no frame threads: they hold pictures back
  if (!avc_config.empty()) {
    // The context owns extradata and frees it itself, so the buffer has to come from FFmpeg's
    // allocator. av_mallocz also zeroes the padding that bitstream readers may run into.
    video_->extradata =
        static_cast<std::uint8_t*>(av_mallocz(avc_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!video_->extradata) return false;
    std::memcpy(video_->extradata, avc_config.data(), avc_config.size());
    video_->extradata_size = static_cast<int>(avc_config.size());
  }
  if (avcodec_open2(video_.get(), video_->codec, nullptr) < 0) {
    video_.reset();
    return false;
  }
  if (!video_packet_) video_packet_.reset(av_packet_alloc());
  if (!video_frame_) video_frame_.reset(av_frame_alloc());
  video_codec_ = codec;
  // A new decoder holds no reference pictures, so the Sorenson path drops inter pictures until a
  // keyframe is accepted.
  need_keyframe_ = true;
  return video_packet_ && video_frame_;
}

void StreamDecoder::decode_video(std::uint32_t timestamp_ms, Bytes payload,
                                 std::vector<DecodedPicture>& out, bool convert) {
  init_ffmpeg();
  const auto parsed = parse_video_tag(payload);
  // The frame type is the top four bits of the first byte: 0x52 gives 5, so bad_packet_type for
  // that payload is not counted.
  if (const auto* error = std::get_if<DepacketizeError>(&parsed)) {
    // An info frame is no damage; everything else is.
    if (*error != DepacketizeError::bad_packet_type || payload.empty() || (payload[0] >> 4) != 5)
      ++errors_;
    return;
  }
  const VideoTag& tag = std::get<VideoTag>(parsed);

  if (tag.codec == VideoCodecId::avc) {
    if (tag.avc_type == AvcPacketType::end_of_sequence) return;
    if (tag.avc_type == AvcPacketType::sequence_header) {
      const auto config = parse_avc_config(tag.data);
      if (!std::holds_alternative<AvcConfig>(config)) {
        ++errors_;
        return;
      }
      // A repeated header (after a reconnect, say) keeps the decoder and its pictures.
      if (video_ && video_codec_ == VideoCodecId::avc &&
          std::equal(avc_config_.begin(), avc_config_.end(), tag.data.begin(), tag.data.end())) {
        return;
      }
      avc_config_.assign(tag.data.begin(), tag.data.end());
      // Has to come from the same header as the decoder's extradata, because the decoder reads the
      // rebuilt length prefixes with the size declared there.
      nalu_length_size_ = std::get<AvcConfig>(config).nalu_length_size;
      if (!open_video(VideoCodecId::avc, tag.data)) ++errors_;
      return;
    }
    if (!video_ || video_codec_ != VideoCodecId::avc) {
      ++errors_;  // pictures before any sequence header cannot be decoded
      return;
    }
    const NaluSplit split = split_nalus(tag.data, nalu_length_size_);
    if (split.truncated) ++errors_;
    if (split.nalus.empty()) return;
    std::vector<std::uint8_t> whole;  // the complete NAL units only
    for (Bytes nalu : split.nalus) {
      put_length(whole, nalu.size(), nalu_length_size_);
      whole.insert(whole.end(), nalu.begin(), nalu.end());
    }
    if (!fill_packet(video_packet_.get(), whole)) return;
    video_packet_->dts = timestamp_ms;
    // Messages come in decode order and the composition offset gives the display time: 1000 with
    // offset 80 is shown at 1080. Widening first keeps the sum from wrapping at 32 bits.
    video_packet_->pts = static_cast<std::int64_t>(timestamp_ms) + tag.composition_time_ms;
  } else {
    // Sorenson has no sequence header, so its decoder opens at the first picture or when the
    // stream switches over from AVC.
    if (!video_ || video_codec_ != VideoCodecId::sorenson) {
      if (!open_video(VideoCodecId::sorenson, {})) {
        ++errors_;
        return;
      }
    }
    if (need_keyframe_ && !tag.keyframe) return;  // an inter picture needs what came before it
    if (!fill_packet(video_packet_.get(), tag.data)) return;
    video_packet_->dts = video_packet_->pts = timestamp_ms;
  }
  if (tag.keyframe) video_packet_->flags |= AV_PKT_FLAG_KEY;
  if (avcodec_send_packet(video_.get(), video_packet_.get()) < 0) {
    ++errors_;
    return;
  }
  // Cleared only once the decoder has taken the keyframe; after a rejected one, inter pictures
  // stay shut out.
  if (tag.keyframe) need_keyframe_ = false;
  receive_pictures(out, convert);
}

// Drains until EAGAIN, so the decoder has room for the next packet. One packet may yield no
// picture or several. An error ends the loop but keeps what was already appended.
void StreamDecoder::receive_pictures(std::vector<DecodedPicture>& out, bool convert) {
  for (;;) {
    const int r = avcodec_receive_frame(video_.get(), video_frame_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      ++errors_;
      return;
    }
    const AVFrame* f = video_frame_.get();
    DecodedPicture picture;
    picture.timestamp_ms =
        f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    picture.width = f->width;
    picture.height = f->height;
    if (convert && f->width > 0 && f->height > 0) {
      // sws_getCachedContext takes over the old context: it hands it back if size and format are
      // unchanged, else frees it and makes another. Hence release(); with get() the old one would
      // be freed twice.
      to_rgba_.reset(sws_getCachedContext(
          to_rgba_.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
          f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
      // Without a converter the entry still goes out, with its size and time but a null picture.
      if (to_rgba_) {
        auto rgba = std::make_shared<platform::Picture>();
        rgba->width = f->width;
        rgba->height = f->height;
        rgba->timestamp_ms = picture.timestamp_ms;
        scale_to_rgba(to_rgba_.get(), *f, rgba->rgba);
        picture.picture = std::move(rgba);
      }
    }
    av_frame_unref(video_frame_.get());
    out.push_back(std::move(picture));
  }
}

bool StreamDecoder::open_audio(AudioCodecId codec, int sample_rate_hz) {
  audio_ = new_decoder(codec == AudioCodecId::speex ? AV_CODEC_ID_SPEEX : AV_CODEC_ID_NELLYMOSER);
  if (!audio_) return false;
  audio_->sample_rate = sample_rate_hz;
  av_channel_layout_default(&audio_->ch_layout, 1);
  if (avcodec_open2(audio_.get(), audio_->codec, nullptr) < 0) {
    audio_.reset();
    return false;
  }
  if (!audio_packet_) audio_packet_.reset(av_packet_alloc());
  if (!audio_frame_) audio_frame_.reset(av_frame_alloc());
  // The converter was set up for the old decoder's output; decode_audio builds another from the
  // next decoded frame.
  to_s16_.reset();
  audio_codec_ = codec;
  audio_rate_ = sample_rate_hz;
  return audio_packet_ && audio_frame_;
}

void StreamDecoder::decode_audio(std::uint32_t timestamp_ms, Bytes payload,
                                 std::vector<DecodedAudio>& out) {
  init_ffmpeg();
  const auto parsed = parse_audio_tag(payload);
  if (!std::holds_alternative<AudioTag>(parsed)) {
    ++errors_;
    return;
  }
  const AudioTag& tag = std::get<AudioTag>(parsed);
  if (tag.data.empty()) return;
  if (!audio_ || tag.codec != audio_codec_ || tag.sample_rate_hz != audio_rate_) {
    if (!open_audio(tag.codec, tag.sample_rate_hz)) {
      ++errors_;
      return;
    }
  }
  if (!fill_packet(audio_packet_.get(), tag.data)) return;
  audio_packet_->pts = timestamp_ms;
  if (avcodec_send_packet(audio_.get(), audio_packet_.get()) < 0) {
    ++errors_;
    return;
  }
  DecodedAudio decoded;
  decoded.sample_rate_hz = tag.sample_rate_hz;
  decoded.timestamp_ms = timestamp_ms;
  for (;;) {
    const int r = avcodec_receive_frame(audio_.get(), audio_frame_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ++errors_;
      break;
    }
    AVFrame* f = audio_frame_.get();
    // Built late because the decoder's sample format and channel layout are taken from a decoded
    // frame.
    if (!to_s16_) {
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      SwrContext* raw = nullptr;
      if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(raw) < 0) {
        swr_free(&raw);
        av_frame_unref(f);
        ++errors_;
        break;
      }
      to_s16_.reset(raw);
    }
    const std::size_t at = decoded.samples.size();
    decoded.samples.resize(at + static_cast<std::size_t>(f->nb_samples));
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(decoded.samples.data() + at);
    // Input and output rates are equal, so nb_samples is room enough for the result.
    const int made = swr_convert(to_s16_.get(), &dst, f->nb_samples,
                                 const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    // Trims to what was really written; a negative error code becomes zero samples.
    decoded.samples.resize(at + static_cast<std::size_t>(std::max(0, made)));
    av_frame_unref(f);
  }
  // One entry per message, however many frames it held. The loop breaks rather than returns on
  // errors, so samples decoded before a failure still go out.
  if (!decoded.samples.empty()) out.push_back(std::move(decoded));
}

}  // namespace vexa::media
