/*
 * Plays mono 16-bit sound through Qt, or swallows it when there is no application object or output
 * device. make_default_audio_output() makes that choice once; the Qt output opens its sink at the
 * first play() and again when the sample rate changes.
 */
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

#include "media/audio_output.hpp"

namespace vexa::media {

namespace {

// Sound queued ahead of the speaker beyond this is dropped rather than delayed.
constexpr int max_queued_ms = 300;

class SilentAudioOutput final : public AudioOutput {
 public:
  void play(std::span<const std::int16_t>, int) override {}
};

class QtAudioOutput final : public AudioOutput {
 public:
  explicit QtAudioOutput(QAudioDevice device) : device_(std::move(device)) {}

  void play(std::span<const std::int16_t> samples, int sample_rate_hz) override {
    if (samples.empty() || sample_rate_hz <= 0) return;
    // A format the device refuses leaves sink_ empty, so the next play() tries again.
    if (!sink_ || sample_rate_hz != rate_) open(sample_rate_hz);
    if (!io_) return;
    const qint64 bytes = static_cast<qint64>(samples.size() * sizeof(std::int16_t));
    const qint64 queued = sink_->bufferSize() - sink_->bytesFree();
    // Two bytes per sample: at 48000 Hz the limit is 28,800 bytes, so a 20 ms block of 1,920 is
    // dropped whole once more than 26,880 are queued.
    if (queued + bytes > static_cast<qint64>(rate_) * 2 * max_queued_ms / 1000) return;
    io_->write(reinterpret_cast<const char*>(samples.data()), std::min(bytes, sink_->bytesFree()));
  }

 private:
  void open(int rate) {
    // io_ belongs to the sink, so it is cleared before the sink is destroyed.
    io_ = nullptr;
    sink_.reset();
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device_.isFormatSupported(format)) return;
    sink_ = std::make_unique<QAudioSink>(device_, format);
    sink_->setBufferSize(rate * 2 * max_queued_ms / 1000);
    io_ = sink_->start();
    rate_ = rate;
  }

  QAudioDevice device_;
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* io_ = nullptr;
  int rate_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> make_default_audio_output() {
  if (!QCoreApplication::instance()) return std::make_unique<SilentAudioOutput>();
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return std::make_unique<SilentAudioOutput>();
  return std::make_unique<QtAudioOutput>(std::move(device));
}

}  // namespace vexa::media
