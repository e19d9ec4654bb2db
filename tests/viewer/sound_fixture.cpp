/*
 * Makes sine tones with the project's own encoder and decodes AAC tags through FFmpeg into float
 * samples. Loudness and pitch are then measured on those samples, because lossy coding does not
 * preserve the waveform itself. Check ok before trusting the measurements: samples decoded before
 * a failure are kept.
 */
#include "tests/viewer/sound_fixture.hpp"

#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "media/audio_encoder.hpp"

namespace devserver::viewer::test {

std::vector<AudioTag> published_tone(vexa::platform::AudioCodec codec, int rate_hz, double seconds,
                                     double tone_hz, std::uint32_t start_ms) {
  vexa::media::AudioEncoder encoder;
  encoder.configure({codec, rate_hz, 8});
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate_hz));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The peak of 12000 is about 0.37 of full scale, so the source tone's rms is near 0.26. Each
    // call starts at phase zero.
    samples[i] = static_cast<std::int16_t>(
        12000 * std::sin(2 * std::numbers::pi * tone_hz * static_cast<double>(i) / rate_hz));
  }
  std::vector<vexa::media::Packet> packets;
  encoder.encode(samples, start_ms, packets);
  std::vector<AudioTag> tags;
  for (auto& p : packets) tags.push_back({p.timestamp_ms, std::move(p.bytes)});
  return tags;
}

double DecodedSound::rms(double skip_s) const {
  const auto from = static_cast<std::size_t>(skip_s * rate_hz);
  // Also keeps the division below from having a zero count.
  if (samples.size() <= from) return 0;
  double sum = 0;
  for (std::size_t i = from; i < samples.size(); ++i) sum += samples[i] * samples[i];
  return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

double DecodedSound::tone_hz(double skip_s) const {
  const auto from = static_cast<std::size_t>(skip_s * rate_hz);
  if (samples.size() <= from + 1) return 0;
  int crossings = 0;
  // Zero counts as positive. A 440 Hz tone changes sign about 880 times a second: 1584 crossings
  // over 1.8 s give 1584 / 2 / 1.8 = 440.
  for (std::size_t i = from + 1; i < samples.size(); ++i)
    crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  return crossings / 2.0 / (static_cast<double>(samples.size() - from) / rate_hz);
}

DecodedSound decode_aac(std::span<const std::uint8_t> header, const std::vector<AudioTag>& tags) {
  DecodedSound out;
  // Two bytes precede the decoder configuration, so a usable header has at least three; otherwise
  // ok stays false.
  if (header.size() < 3 || header[0] != 0xAF || header[1] != 0) return out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->extradata_size = static_cast<int>(header.size() - 2);
  // Freed along with the codec context, hence FFmpeg's allocator; the padding past the data must
  // be zeroed.
  c->extradata =
      static_cast<std::uint8_t*>(av_mallocz(header.size() - 2 + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(header.begin() + 2, header.end(), c->extradata);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = avcodec_open2(c, codec, nullptr) == 0;
  for (const AudioTag& t : tags) {
    // Unlike the picture decoder, which skips foreign tags, one unexpected tag fails the whole
    // run. A rejected packet also ends it here, on the next pass.
    if (!ok || t.body.size() < 3 || t.body[0] != 0xAF || t.body[1] != 1) {
      ok = false;
      break;
    }
    av_new_packet(packet, static_cast<int>(t.body.size() - 2));
    std::copy(t.body.begin() + 2, t.body.end(), packet->data);
    ok = avcodec_send_packet(c, packet) == 0;
    av_packet_unref(packet);
    while (ok && avcodec_receive_frame(c, frame) == 0) {
      out.rate_hz = frame->sample_rate;
      // The AAC decoder gives planar floats; the first channel is the tone.
      const auto* plane = reinterpret_cast<const float*>(frame->extended_data[0]);
      out.samples.insert(out.samples.end(), plane, plane + frame->nb_samples);
      av_frame_unref(frame);
    }
  }
  // An empty tag list with a valid header gives ok with no samples and rate_hz still 0.
  out.ok = ok;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return out;
}

}  // namespace devserver::viewer::test
