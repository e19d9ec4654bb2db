#pragma once
// The line speed test: five timed writes of a 100,000-byte slot into the speed-test shared
// object, each timed from the write to the server's acknowledging sync; the verdict picks the
// presets, then the capture configuration runs and the broadcast buttons become usable.

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
struct CaptureState;
class CaptureConfig;
class SettingsStore;
class Presets;
class SettingsWindow;

// The payload: `pieces` random whole numbers (each below 2^31) in decimal, joined.
std::string speed_test_payload(int pieces, const std::function<double()>& uniform01);
// 100,000 bytes over elapsed_ms, in kbit/s, whole part; under a millisecond counts as one (the
// clock's tick), a clock that went back gives 0.
int upload_speed_kbps(double elapsed_ms);
// "低" up to 400 kbit/s, "中" up to 750, "高" above.
std::string speed_verdict(double average_kbps);
// The video preset (1 to 6) for a verdict and the stored `preset_number` (none: absent or not a
// text); the family of presets 4 to 6 stays in it.
int preset_for_verdict(std::string_view verdict, const std::optional<std::string>& stored_preset);

class PublishGate;

class SpeedTest {
 public:
  SpeedTest(Context& ctx, CaptureState& own, CaptureConfig& config, SettingsStore& settings,
            Presets& presets, SettingsWindow& settings_window, PublishGate& publishing);

  // The connection step: the speed-test object named by the title's stream name, on `nc`.
  void open_test_object(platform::RtmpConnection& nc, const std::string& stream_name);
  // The teardown's reset: the object cleared and forgotten, counters and progress back to 0.
  void reset();

  void syncEventHandler(const std::vector<platform::SyncChange>& changes);
  void doUpdateValue();
  void connect_eventTime_fast();
  void connect_eventTime();
  void ave_case();
  void speed_test_preset_update();

  // Tests draw the payload from a fixed sequence.
  void set_uniform_source(std::function<double()> uniform01) { uniform_ = std::move(uniform01); }

 private:
  void step(int speed);
  void closing_steps();
  void show_uploads();
  void progress(std::string_view text);

  Context& ctx_;
  CaptureState& own_;
  CaptureConfig& config_;
  SettingsStore& settings_;
  Presets& presets_;
  SettingsWindow& settings_window_;
  PublishGate& publishing_;
  std::mt19937_64 random_;
  std::function<double()> uniform_;
  int last_speed_ = 0;
  bool ended_ = false;  // the closing steps ran: later syncs change nothing until the next test
};

}  // namespace vexa
