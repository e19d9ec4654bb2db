/*
 * Measures the microphone processor from outside: how much of a delayed far-end sound is left
 * after echo cancelling, and how gain moves the activity reading. The signals come from a fixed
 * seed or a formula, so the expected levels can be worked out. They are fed in 10 ms frames, which
 * process() rewrites in place.
 */
#include "media/audio_processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vexa::media {
namespace {

using platform::EchoCancelMode;
using platform::MicrophoneForm;

// Samples are widened to double before squaring, so loud input can't overflow. At least one sample
// is needed: an empty span divides zero by zero and gives NaN.
double rms(std::span<const std::int16_t> s) {
  double sum = 0;
  for (std::int16_t v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

// Far-end speech stand-in (noise), and the microphone hearing it 40 ms later at half level.
struct EchoScene {
  std::vector<std::int16_t> far;
  std::vector<std::int16_t> near;
};

EchoScene echo_scene(int rate, int seconds) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 3000);
  EchoScene scene;
  scene.far.resize(static_cast<std::size_t>(rate * seconds));
  for (auto& s : scene.far)
    s = static_cast<std::int16_t>(std::clamp(noise(random), -32000.0, 32000.0));
  // At 16000 Hz this is 640 samples, and the first 640 near samples stay silent.
  const std::size_t delay = static_cast<std::size_t>(rate) * 40 / 1000;
  scene.near.assign(scene.far.size(), 0);
  for (std::size_t i = delay; i < scene.far.size(); ++i)
    scene.near[i] = static_cast<std::int16_t>(scene.far[i - delay] / 2);
  return scene;
}

// Residual level over the last second, through the processor frame by frame.
double residual(AudioProcessor& processor, EchoScene scene, int rate) {
  const auto frame = static_cast<std::size_t>(rate / 100);
  // Whole frames only; a shorter tail would be left unprocessed.
  for (std::size_t at = 0; at + frame <= scene.near.size(); at += frame) {
    // The result overwrites the near samples. The scene was taken by value, so the caller's copy
    // keeps the full echo for the next case.
    processor.process({scene.near.data() + at, frame}, {scene.far.data() + at, frame});
  }
  // Measuring the end gives the canceller time to adapt: five of the six seconds used below. The
  // scene must last at least one second.
  const std::size_t last_second = static_cast<std::size_t>(rate);
  return rms({scene.near.data() + scene.near.size() - last_second, last_second});
}

TEST(EchoCancelling, RemovesMostOfThePlayedSoundFromTheMicrophone) {
  constexpr int rate = 16000;
  const EchoScene scene = echo_scene(rate, 6);
  const double echo_level =
      rms({scene.near.data() + scene.near.size() - rate, static_cast<std::size_t>(rate)});

  struct Case {
    const char* what;
    MicrophoneForm form;
    EchoCancelMode mode;
    double at_most;  // residual as a fraction of the echo
    double at_least;
  };
  // A residual of 0.1 means the echo fell by at least 20 dB. The plain form is bounded on both
  // sides, so it may neither remove the echo nor amplify it.
  for (const Case& c : {Case{"echo-cancelling form, full duplex", MicrophoneForm::echo_cancelling,
                             EchoCancelMode::full_duplex, 0.1, 0.0},
                        Case{"plain form leaves it", MicrophoneForm::plain,
                             EchoCancelMode::full_duplex, 1.01, 0.99}}) {
    SCOPED_TRACE(c.what);
    AudioProcessor processor;
    AudioProcessingConfig config;
    config.sample_rate_hz = rate;
    config.form = c.form;
    config.echo.mode = c.mode;
    processor.configure(config);
    const double left = residual(processor, scene, rate) / echo_level;
    EXPECT_LE(left, c.at_most);
    EXPECT_GE(left, c.at_least);
  }
}

TEST(MicrophoneLevels, GainAndActivityFollowTheirScales) {
  // These points fit 10^((gain - 50) / 50): 100 gives 10 and 25 gives about 0.316. Gain 0 leaves
  // the curve, which would give 0.1, and mutes completely.
  EXPECT_DOUBLE_EQ(gain_factor(50), 1.0);
  EXPECT_NEAR(gain_factor(100), 10.0, 1e-9);
  EXPECT_NEAR(gain_factor(25), std::pow(10, -0.5), 1e-9);
  EXPECT_EQ(gain_factor(0), 0.0);

  // A -26 dBFS tone reads 57; gain 100 lifts it by 20 dB, gain 25 lowers it by 10 dB.
  struct Case {
    double gain;
    int activity;
  };
  for (const Case& c : {Case{50, 57}, Case{100, 90}, Case{25, 40}, Case{0, 0}}) {
    SCOPED_TRACE(c.gain);
    AudioProcessor processor;
    AudioProcessingConfig config;
    config.sample_rate_hz = 8000;
    config.gain = c.gain;
    processor.configure(config);
    std::vector<std::int16_t> frame(80);
    // Twenty frames of 80 samples at 8000 Hz give the reading 200 ms to settle.
    for (int n = 0; n < 20; ++n) {
      for (std::size_t i = 0; i < frame.size(); ++i) {
        // 0.05 is the RMS level, about -26 dBFS, and the square root of 2 turns it into a peak. A
        // period is 16 samples, so a frame holds five whole periods and restarting at i = 0 leaves
        // no jump between frames.
        frame[i] = static_cast<std::int16_t>(
            std::lround(0.05 * std::sqrt(2.0) * 32767 * std::sin(i * 2 * 3.14159265 / 16)));
      }
      processor.process(frame, {});
    }
    // The expected values fit (dBFS + 60) / 60 * 100: -26 gives about 57, -6 gives 90 and -36
    // gives 40.
    EXPECT_NEAR(processor.activity_level(), c.activity, 2);
  }
}

}  // namespace
}  // namespace vexa::media
