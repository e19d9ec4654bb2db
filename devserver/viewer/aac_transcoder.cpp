/*
 * Turns FLV sound tags that are not AAC into AAC tags, with the libav state kept in Codec from one
 * call to the next. transcode decodes a tag, resamples it to mono float and puts it into a sample
 * fifo; drain cuts the fifo into frames of the encoder's size and wraps what comes out as FLV.
 * Both work on one clock, next_pts, counted in output samples, which follows the amount of sound
 * and not each tag's stamp. A change of header byte makes open build everything anew, so tags must
 * come in stream order.
 */
#include "devserver/viewer/aac_transcoder.hpp"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace devserver::viewer {
namespace {

constexpr int flv_format_aac = 10;
constexpr int flv_format_speex = 11;
constexpr int aac_bit_rate = 64000;
// A pause in the sound longer than this is filled with silence (up to the cap) so that the
// AAC clock stays on the publisher's; longer ones restart the clock.
constexpr std::int64_t max_silence_fill_ms = 5000;
// Stamps may stray this far from the sample clock, either way, before it is corrected; smaller
// jitter would otherwise tear holes into steady sound.
constexpr std::int64_t gap_ms = 300;

struct Source {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int rate_hz = 0;
};

// The format is the high nibble, and AV_CODEC_ID_NONE means it is not handled here. Only format 6
// takes its rate from bits 2 and 3: 0x6A gives index 2, so 22050 Hz. The others have a fixed rate,
// whatever those bits say.
Source source_of(std::uint8_t header) {
  const int format = header >> 4;
  static constexpr int rates[] = {5512, 11025, 22050, 44100};
  switch (format) {
    case 4:
      return {AV_CODEC_ID_NELLYMOSER, 16000};
    case 5:
      return {AV_CODEC_ID_NELLYMOSER, 8000};
    case 6:
      return {AV_CODEC_ID_NELLYMOSER, rates[(header >> 2) & 3]};
    case flv_format_speex:
      return {AV_CODEC_ID_SPEEX, 16000};
    default:
      return {};
  }
}

std::int64_t samples_of_ms(std::int64_t ms) { return ms * AacTranscoder::output_rate_hz / 1000; }

}  // namespace

struct AacTranscoder::Codec {
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* to_encode = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t next_pts = -1;  // output samples: the clock of the next sample into the fifo
  std::vector<float> resampled;

  // Copes with a half-built Codec, as members not yet made are null; this lets open return at any
  // step without cleaning up.
  ~Codec() {
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&decoded);
    av_frame_free(&to_encode);
    av_packet_free(&packet);
  }
};

AacTranscoder::AacTranscoder() {
  // The codecs' notes ("frames left in the queue") are no news for the server's log.
  av_log_set_level(AV_LOG_ERROR);
}
AacTranscoder::~AacTranscoder() = default;

// Judges by the format alone; whether libavcodec has the decoder shows only in open.
bool AacTranscoder::transcodes(std::uint8_t flv_audio_header) noexcept {
  return source_of(flv_audio_header).codec != AV_CODEC_ID_NONE;
}

bool AacTranscoder::open(std::uint8_t header) {
  // The old state goes first, so after a failure no codec is open and header_ is 0. No tag that
  // gets as far as the comparison in transcode has header 0, so the next one tries to open again.
  codec_.reset();
  sequence_header_.clear();
  header_ = 0;
  const Source source = source_of(header);
  const AVCodec* decoder = avcodec_find_decoder(source.codec);
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!decoder || !encoder) return false;
  auto c = std::make_unique<Codec>();
  c->decoder = avcodec_alloc_context3(decoder);
  c->encoder = avcodec_alloc_context3(encoder);
  c->decoded = av_frame_alloc();
  c->to_encode = av_frame_alloc();
  c->packet = av_packet_alloc();
  if (!c->decoder || !c->encoder || !c->decoded || !c->to_encode || !c->packet) return false;
  // The coded packets are handed over without their FLV header, so the decoder has to be told rate
  // and channels before it is opened.
  c->decoder->sample_rate = source.rate_hz;
  av_channel_layout_default(&c->decoder->ch_layout, 1);
  if (avcodec_open2(c->decoder, decoder, nullptr) < 0) return false;

  c->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->encoder->sample_rate = output_rate_hz;
  c->encoder->bit_rate = aac_bit_rate;
  c->encoder->time_base = AVRational{1, output_rate_hz};
  // Puts the AudioSpecificConfig into extradata, from which sequence_header_ is built below.
  c->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_channel_layout_default(&c->encoder->ch_layout, output_channels);
  // drain cuts the fifo by frame_size, so an encoder that names no fixed size is of no use here.
  if (avcodec_open2(c->encoder, encoder, nullptr) < 0 || c->encoder->frame_size <= 0) return false;

  c->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, output_channels, c->encoder->frame_size * 4);
  if (!c->fifo) return false;
  sequence_header_ = {0xAF, 0x00};
  sequence_header_.insert(sequence_header_.end(), c->encoder->extradata,
                          c->encoder->extradata + c->encoder->extradata_size);
  codec_ = std::move(c);
  header_ = header;
  return true;
}

std::vector<AudioTag> AacTranscoder::transcode(std::uint32_t timestamp_ms,
                                               std::span<const std::uint8_t> tag) {
  std::vector<AudioTag> out;
  if (tag.size() < 2) return out;
  const std::uint8_t header = tag[0];
  if ((header >> 4) == flv_format_aac || !transcodes(header)) return out;
  // The whole byte is compared, so a change in the rate bits alone also starts a new codec;
  // samples still in the old fifo are dropped and the clock starts over.
  if (header != header_ && !open(header)) return out;
  Codec& c = *codec_;

  // The packet only borrows the tag's bytes. It carries no buffer reference, so the decoder takes
  // its own copy and does not write through the pointer.
  c.packet->data = const_cast<std::uint8_t*>(tag.data() + 1);
  c.packet->size = static_cast<int>(tag.size() - 1);
  if (avcodec_send_packet(c.decoder, c.packet) < 0) {
    av_packet_unref(c.packet);
    return out;
  }
  av_packet_unref(c.packet);

  // The publisher's clock for this tag, in output samples.
  const std::int64_t at = samples_of_ms(timestamp_ms);
  // With next_pts at 10 s (441000), a tag at 9.8 s or 10.2 s just continues, one at 10.5 s is
  // preceded by 22050 zero samples, and one at 9.6 s or 15.1 s restarts the clock.
  if (c.next_pts < 0 || at < c.next_pts - samples_of_ms(gap_ms) ||
      at > c.next_pts + samples_of_ms(max_silence_fill_ms)) {
    // First sound, a clock that went back, or a pause too long to fill: start the clock here.
    av_audio_fifo_reset(c.fifo);
    c.next_pts = at;
  } else if (at > c.next_pts + samples_of_ms(gap_ms)) {
    // Fits an int, since the branch above has taken gaps of more than 5000 ms, or 220500 samples.
    // The silence must enter the fifo before this tag's sound does.
    const int silence = static_cast<int>(at - c.next_pts);
    c.resampled.assign(static_cast<std::size_t>(silence), 0.0f);
    void* planes[] = {c.resampled.data()};
    av_audio_fifo_write(c.fifo, planes, silence);
    c.next_pts = at;
  }

  while (avcodec_receive_frame(c.decoder, c.decoded) == 0) {
    // Made from the first decoded frame, because only that shows the decoder's real sample format,
    // layout and rate. After a failure the pointer is null again and a later tag retries.
    if (!c.resampler) {
      AVChannelLayout mono;
      av_channel_layout_default(&mono, output_channels);
      if (swr_alloc_set_opts2(&c.resampler, &mono, AV_SAMPLE_FMT_FLTP, output_rate_hz,
                              &c.decoded->ch_layout, static_cast<AVSampleFormat>(c.decoded->format),
                              c.decoded->sample_rate, 0, nullptr) < 0 ||
          swr_init(c.resampler) < 0) {
        swr_free(&c.resampler);
        av_frame_unref(c.decoded);
        return out;
      }
    }
    // An upper bound that includes samples the resampler still holds; made is the true count, and
    // only that moves the clock.
    const int room = swr_get_out_samples(c.resampler, c.decoded->nb_samples);
    c.resampled.resize(static_cast<std::size_t>(std::max(room, 1)));
    std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(c.resampled.data())};
    const int made = swr_convert(c.resampler, planes, room,
                                 const_cast<const std::uint8_t**>(c.decoded->extended_data),
                                 c.decoded->nb_samples);
    av_frame_unref(c.decoded);
    if (made <= 0) continue;
    av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(planes), made);
    c.next_pts += made;
  }
  drain(out);
  return out;
}

void AacTranscoder::drain(std::vector<AudioTag>& out) {
  Codec& c = *codec_;
  const int frame_size = c.encoder->frame_size;
  while (av_audio_fifo_size(c.fifo) >= frame_size) {
    AVFrame* f = c.to_encode;
    // Drops the previous buffer, which the encoder may still refer to, so that each frame is
    // filled in memory of its own.
    av_frame_unref(f);
    f->nb_samples = frame_size;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = output_rate_hz;
    av_channel_layout_default(&f->ch_layout, output_channels);
    if (av_frame_get_buffer(f, 0) < 0) return;
    // The clock of the oldest sample in the fifo, so it has to be taken before the read. With
    // next_pts 3000 and 2500 samples waiting it is 500; after 1024 are read, 1476 wait and the
    // next frame gets 1524.
    f->pts = c.next_pts - av_audio_fifo_size(c.fifo);
    av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(f->data), frame_size);
    if (avcodec_send_frame(c.encoder, f) < 0) return;
    while (avcodec_receive_packet(c.encoder, c.packet) == 0) {
      AudioTag tag;
      // The encoder's start-up delay can put the first packet before time zero, which the unsigned
      // tag time cannot hold. Otherwise samples become milliseconds, rounded down: 1024 gives 23.
      const std::int64_t pts = std::max<std::int64_t>(0, c.packet->pts);
      tag.timestamp_ms = static_cast<std::uint32_t>(pts * 1000 / output_rate_hz);
      tag.body.reserve(static_cast<std::size_t>(c.packet->size) + 2);
      tag.body = {0xAF, 0x01};
      tag.body.insert(tag.body.end(), c.packet->data, c.packet->data + c.packet->size);
      out.push_back(std::move(tag));
      av_packet_unref(c.packet);
    }
  }
}

}  // namespace devserver::viewer
