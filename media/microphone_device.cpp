/*
 * Reads blocks from an audio backend on a worker thread, converts them to the rate the codec
 * needs, cuts them into fixed frames, processes each one and passes it to the sinks. The setters
 * only change settings_ under mutex_; capture_loop copies the settings once per pass, so a change
 * takes effect with a later block and needs no restart of the thread. Adding a sink starts the
 * worker, and removing the last one stops it. A failed open is retried for as long as the worker
 * runs.
 */
#include "media/microphone_device.hpp"

#include <algorithm>

#include "media/flv_tags.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vexa::media {

namespace {

constexpr std::int64_t reopen_retry_us = 1'000'000;

// Speex ignores the chosen kHz because it has a single rate here.
int processing_rate(platform::AudioCodec codec, int rate_khz) {
  return codec == platform::AudioCodec::speex ? speex_sample_rate_hz
                                              : nellymoser_rate_for_khz(rate_khz);
}

// Converts a device's rate to the one the codec needs.
class RateConverter {
 public:
  // Appends to out and leaves what is already there. If the resampler can't be set up, the block
  // is dropped.
  void convert(const std::vector<std::int16_t>& in, int in_rate, int out_rate,
               std::vector<std::int16_t>& out) {
    if (in_rate == out_rate) {
      out.insert(out.end(), in.begin(), in.end());
      return;
    }
    // The resampler holds samples back between calls, so it is rebuilt only when a rate changes; a
    // new one per block would break the sound at block edges.
    if (!swr_ || in_rate != in_rate_ || out_rate != out_rate_) {
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      SwrContext* raw = nullptr;
      if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, out_rate, &mono, AV_SAMPLE_FMT_S16,
                              in_rate, 0, nullptr) < 0 ||
          swr_init(raw) < 0) {
        swr_free(&raw);
        return;
      }
      swr_.reset(raw);
      in_rate_ = in_rate;
      out_rate_ = out_rate;
    }
    // An upper bound that includes samples held from earlier calls. out grows by that much, then
    // shrinks to what was really made, or to its old size on an error.
    const int room = swr_get_out_samples(swr_.get(), static_cast<int>(in.size()));
    if (room <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(room));
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
    const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(in.data());
    const int made = swr_convert(swr_.get(), &dst, room, &src, static_cast<int>(in.size()));
    out.resize(at + static_cast<std::size_t>(std::max(0, made)));
  }

 private:
  SwrPtr swr_;
  int in_rate_ = 0;
  int out_rate_ = 0;
};

}  // namespace

MicrophoneDevice::MicrophoneDevice(std::string name, std::unique_ptr<AudioBackend> backend,
                                   PostToOwner post, std::shared_ptr<EchoReference> echo)
    : name_(std::move(name)),
      backend_(std::move(backend)),
      post_(std::move(post)),
      echo_(std::move(echo)),
      alive_(std::make_shared<Alive>(Alive{this})) {}

MicrophoneDevice::~MicrophoneDevice() { worker_.stop(); }

platform::PermissionStatus MicrophoneDevice::permission_status() const {
  return backend_->access();
}

void MicrophoneDevice::request_permission(platform::PermissionAnswer on_answer) {
  const platform::PermissionStatus status = backend_->access();
  std::weak_ptr<Alive> alive = alive_;
  // The status is read now but answered later through post_. The weak pointer drops the answer if
  // the microphone is destroyed in between.
  post_([alive, status, on_answer = std::move(on_answer)] {
    if (alive.lock() && on_answer) on_answer(status);
  });
}

MicrophoneDevice::Settings MicrophoneDevice::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void MicrophoneDevice::set_codec(platform::AudioCodec codec) {
  std::lock_guard lock(mutex_);
  settings_.codec = codec;
}
platform::AudioCodec MicrophoneDevice::codec() const { return settings().codec; }

void MicrophoneDevice::set_rate_khz(int khz) {
  std::lock_guard lock(mutex_);
  settings_.rate_khz = khz;
}
int MicrophoneDevice::rate_khz() const { return settings().rate_khz; }

void MicrophoneDevice::set_encode_quality(int quality) {
  std::lock_guard lock(mutex_);
  settings_.speex_quality = std::clamp(quality, 0, 10);
}
int MicrophoneDevice::encode_quality() const { return settings().speex_quality; }

void MicrophoneDevice::set_gain(double gain) {
  std::lock_guard lock(mutex_);
  settings_.gain = std::clamp(gain, 0.0, 100.0);
}
double MicrophoneDevice::gain() const { return settings().gain; }

// Level 0 turns the silence cut off. A timeout of 0, which negative values become, cuts from the
// first quiet frame.
void MicrophoneDevice::set_silence_level(int level, int timeout_ms) {
  std::lock_guard lock(mutex_);
  settings_.silence_level = std::clamp(level, 0, 100);
  settings_.silence_timeout_ms = std::max(0, timeout_ms);
}
int MicrophoneDevice::silence_level() const { return settings().silence_level; }

void MicrophoneDevice::set_echo_cancel_options(const platform::EchoCancelOptions& options) {
  std::lock_guard lock(mutex_);
  settings_.echo = options;
  settings_.echo.echo_path_ms = std::clamp(options.echo_path_ms, 10, 1000);
}
platform::EchoCancelOptions MicrophoneDevice::echo_cancel_options() const {
  return settings().echo;
}

void MicrophoneDevice::set_form(platform::MicrophoneForm form) {
  std::lock_guard lock(mutex_);
  settings_.form = form;
}
platform::MicrophoneForm MicrophoneDevice::form() const { return settings().form; }

int MicrophoneDevice::activity_level() const { return capturing() ? activity_.load() : 0; }

void MicrophoneDevice::add_sink(std::shared_ptr<AudioFrameSink> sink) {
  sinks_.add(std::move(sink));
  update_running();
}

void MicrophoneDevice::remove_sink(const AudioFrameSink* sink) {
  sinks_.remove(sink);
  update_running();
}

void MicrophoneDevice::update_running() {
  if (!sinks_.empty()) {
    worker_.start([this] { capture_loop(); });
  } else if (worker_.running()) {
    worker_.stop();
    // Otherwise the next start would report the old level until its first frame.
    activity_ = 0;
  }
}

void MicrophoneDevice::capture_loop() {
  int device_rate = 0;
  int rate = 0;  // what the codec needs
  RateConverter converter;
  std::vector<std::int16_t> pending;  // at rate, not yet a whole frame
  std::int64_t pending_us = 0;        // capture time of pending[0]
  Wake& wake = worker_.wake();
  while (!wake.stop_requested()) {
    const Settings s = settings();
    const int wanted_rate = processing_rate(s.codec, s.rate_khz);
    // Reopens only when the needed rate changes, as from Nellymoser at 8 kHz to Speex at 16 kHz,
    // or when no device is open. Changes of gain or quality keep the device running.
    if (wanted_rate != rate || device_rate == 0) {
      if (device_rate != 0) backend_->close();
      const auto opened = backend_->open(wanted_rate);
      if (!opened) {
        // Zero marks the device as closed, which forces another open on the next pass and prevents
        // a second close.
        device_rate = 0;
        wake.sleep_until(capture_clock_us() + reopen_retry_us);
        continue;
      }
      device_rate = *opened;
      rate = wanted_rate;
      // Leftover samples are at the old rate and can't be joined with new ones.
      pending.clear();
    }
    auto raw = backend_->read(wake);
    if (!raw) continue;
    // With samples left over, pending_us already holds the time of the first of them, so the new
    // block's time is not used.
    if (pending.empty()) pending_us = raw->first_sample_us;
    converter.convert(raw->samples, device_rate, rate, pending);

    AudioEncoderConfig encoder{s.codec, rate, s.speex_quality};
    AudioProcessingConfig processing{rate, s.gain, s.form, s.echo};
    processor_.configure(processing);
    // Read after configure(), since the rate may just have changed.
    const auto frame = static_cast<std::size_t>(processor_.frame_samples());
    std::size_t used = 0;
    while (pending.size() - used >= frame) {
      process_frame({pending.data() + used, frame}, pending_us, s, encoder);
      used += frame;
      // Time advances by sample count: 80 samples at 8000 Hz add 10000 us.
      pending_us += static_cast<std::int64_t>(frame) * 1'000'000 / rate;
    }
    // The incomplete rest moves to the front and waits for the next block.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  if (device_rate != 0) backend_->close();
}

void MicrophoneDevice::process_frame(std::span<std::int16_t> frame, std::int64_t capture_us,
                                     const Settings& s, const AudioEncoderConfig& encoder) {
  // Zeros stand for a silent far end when there is no echo reference or the form doesn't use it.
  far_.assign(frame.size(), 0);
  if (echo_ && s.form == platform::MicrophoneForm::echo_cancelling)
    echo_->take(far_, encoder.sample_rate_hz);
  processor_.process(frame, far_);
  const int level = processor_.activity_level();
  activity_ = level;

  // Silence cut: below the level for the timeout, nothing is sent until the sound returns.
  if (s.silence_level > 0 && level < s.silence_level) {
    // Remembers when the quiet began; -1 means the last frame was not quiet. With a 2000 ms
    // timeout, quiet that starts at 5000000 us is still sent until 7000000 us, so short pauses
    // pass through.
    if (quiet_since_us_ < 0) quiet_since_us_ = capture_us;
    if (capture_us - quiet_since_us_ >= static_cast<std::int64_t>(s.silence_timeout_ms) * 1000)
      return;
  } else {
    quiet_since_us_ = -1;
  }
  // The samples point into the capture loop's buffer, so a sink that needs them after the call
  // must copy them.
  const CapturedAudio audio{frame, capture_us, encoder};
  for (const auto& sink : sinks_.snapshot()) sink->on_audio_frame(audio);
}

}  // namespace vexa::media
