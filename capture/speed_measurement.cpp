/*
 * Measures the upload line by writing payloads into a shared object and timing each one until its
 * sync event arrives. The sync that answers the join starts a timer whose handler makes the first
 * write; each later sync records a speed and triggers the next write, until five are done or two
 * have shown a very slow line. The verdict then picks the presets. A normal end and a watchdog
 * timeout both pass through closing_steps, which opens publishing and starts the capture. Values
 * are written through own_ and read through ctx_.state, so both must refer to the same state.
 */
#include "capture/speed_measurement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "capture/capture_config.hpp"
#include "capture/list_select.hpp"
#include "capture/presets.hpp"
#include "capture/settings_window.hpp"
#include "core/context.hpp"
#include "core/publish_gate.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "platform/clock.hpp"
#include "platform/timers.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

// Bits per millisecond equal kilobits per second, so dividing this by milliseconds needs no
// further scaling.
constexpr double payload_bits = 100000.0 * 8;

// Cast first, because to_string on a double would append six decimals.
std::string speed_text(double speed) { return std::to_string(static_cast<long long>(speed)); }

}  // namespace

std::string speed_test_payload(int pieces, const std::function<double()>& uniform01) {
  std::string out;
  // Ten digits are the most one piece can take (2147483648), so the string never outgrows this.
  // Zero or fewer pieces give an empty payload.
  out.reserve(static_cast<std::size_t>(std::max(pieces, 0)) * 10);
  for (int i = 0; i < pieces; ++i) {
    // A draw of 0.03125 gives 3125000000, which wraps to -1169967296 and is appended as
    // "1169967296".
    const auto drawn = static_cast<std::int64_t>(uniform01() * 100000000000.0);
    // Wrapped to a signed 32-bit value, then its magnitude (2^31 itself included).
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(drawn));
    out += std::to_string(std::llabs(static_cast<long long>(wrapped)));
  }
  return out;
}

// The negated test also turns NaN into 0. For example, 400 ms gives 800000 / 400 = 2000, and the
// highest result is 800000, at one millisecond or less.
int upload_speed_kbps(double elapsed_ms) {
  if (!(elapsed_ms >= 0)) return 0;  // a clock that went back tells nothing
  // The clock counts whole milliseconds: an answer within the same one (loopback, a very fast
  // line) took at most that millisecond. Counting it as no speed would call the fastest line "低".
  return static_cast<int>(std::min(std::floor(payload_bits / std::max(elapsed_ms, 1.0)), 2e9));
}

// The texts are compared literally by preset_for_verdict and speed_test_preset_update, so all
// three places must change together.
std::string speed_verdict(double average_kbps) {
  if (average_kbps <= 400) return "低";
  if (average_kbps <= 750) return "中";
  return "高";
}

// With "高", a stored "NO5" gives 4 + 2 = 6, while an absent mark gives 1 + 2 = 3. A text other
// than "中" and "高" gives the base.
int preset_for_verdict(std::string_view verdict, const std::optional<std::string>& stored_preset) {
  const bool four_to_six = stored_preset && (*stored_preset == "NO4" || *stored_preset == "NO5" ||
                                             *stored_preset == "NO6");
  const int base = four_to_six ? 4 : 1;
  if (verdict == "中") return base + 1;
  if (verdict == "高") return base + 2;
  return base;
}

SpeedTest::SpeedTest(Context& ctx, CaptureState& own, CaptureConfig& config,
                     SettingsStore& settings, Presets& presets, SettingsWindow& settings_window,
                     PublishGate& publishing)
    : ctx_(ctx),
      own_(own),
      config_(config),
      settings_(settings),
      presets_(presets),
      settings_window_(settings_window),
      publishing_(publishing),
      random_(std::random_device{}()) {
  // Captures this, so a copy of the object would go on drawing from the original's generator.
  uniform_ = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); };
}

void SpeedTest::open_test_object(platform::RtmpConnection& nc, const std::string& stream_name) {
  auto& st = ctx_.state;
  ended_ = false;
  own_.test_speed = nc.get_shared_object(stream_name, false);
  if (!st.test_speed) return;
  // Set before connect so that the sync answering the join is not missed. It captures this, so the
  // SpeedTest must outlive the handler.
  st.test_speed->on_sync = [this](const std::vector<platform::SyncChange>& changes) {
    syncEventHandler(changes);
  };
  st.test_speed->connect();
  // A server without shared objects never answers the join; the upload watchdog, started here
  // too, ends the test "低" rather than leaving it measuring forever.
  if (st.connect_eventTimer) st.connect_eventTimer->start();
}

// Forgetting the object also silences late syncs, since syncEventHandler returns at once without
// one.
void SpeedTest::reset() {
  auto& st = ctx_.state;
  if (st.test_speed) {
    st.test_speed->clear();
    own_.test_speed.reset();
  }
  own_.count = 0;
  own_.startDate = own_.endDate = 0;
  own_.startDate_gt = own_.endDate_gt = 0;
  own_.speed_min = own_.speed_max = own_.speed_total = 0;
  progress("");
  own_.waite_time_out = false;
  ended_ = false;
}

void SpeedTest::progress(std::string_view text) {
  ctx_.screen[el::speed_mat_mc.progres_txt].set_text(text);
}

void SpeedTest::doUpdateValue() {
  auto& st = ctx_.state;
  if (!st.test_speed) return;  // no connection: nothing to time
  // Built before the start time is taken, so building is not timed.
  const std::string payload = speed_test_payload(st.file_byte, uniform_);
  // The count names the property written ("1" to "5") and tells step() which result the next sync
  // brings.
  own_.count += 1;
  // The watchdog guards the first write; step() stops it when that write's sync arrives.
  if (st.count == 1 && st.connect_eventTimer) st.connect_eventTimer->start();
  own_.startDate = own_.startDate_gt = ctx_.svc.clock->now_ms();
  st.test_speed->set_property(std::to_string(st.count), payload);
}

void SpeedTest::syncEventHandler(const std::vector<platform::SyncChange>& changes) {
  auto& st = ctx_.state;
  auto& window = ctx_.screen[el::speed_mat_mc];
  if (!st.test_speed) return;

  std::string log = "計測モードON\n";
  for (const auto& c : changes)
    log += c.name.empty() ? "   " + c.code : "   " + c.name + "=" + c.code;
  window[el::speed_mat_mc.onSyncArea].set_text(log);

  // Each change overwrites the same end time and speed, so the last one counts. On the join's sync
  // no write has been timed yet, and the branch below puts upload_txt back to "0".
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (st.test_speed->data().empty()) continue;
    own_.endDate = own_.endDate_gt = ctx_.svc.clock->now_ms();
    last_speed_ = upload_speed_kbps(st.endDate_gt - st.startDate_gt);
    window[el::speed_mat_mc.upload_txt].set_text(std::to_string(last_speed_));
  }

  // Count 0 marks the join's sync. The first write is left to the timer started here, and step()
  // returns without effect because the count is still 0.
  if (st.count == 0 && !ended_) {
    if (st.connect_eventTimer) st.connect_eventTimer->stop();  // the join was answered
    window[el::speed_mat_mc.soGrid].set_grid_rows({});
    window[el::speed_mat_mc.upload_txt].set_text("0");
    window[el::speed_mat_mc.hante_txt].set_text("");
    window[el::speed_mat_mc.ave_txt].set_text("");
    if (st.connect_eventTimer_fast) st.connect_eventTimer_fast->start();
    progress("□□□□□");
  }

  // Another member writing the object after our test ended (the same title elsewhere) must not
  // run the end again: it would configure the capture and start the broadcast a second time.
  if (!st.waite_time_out && !ended_) step(last_speed_);
}

void SpeedTest::step(int speed) {
  auto& st = ctx_.state;
  static const char* const bars[] = {"", "■□□□□", "■■□□□", "■■■□□", "■■■■□", "■■■■■"};
  // Must come before the count is used as an index into bars and slots.
  if (st.count < 1 || st.count > 5) return;

  if (st.count == 1) {
    if (st.connect_eventTimer) st.connect_eventTimer->stop();
    // The first speed seeds all three; a minimum left at its reset value of 0 would stay 0.
    own_.speed_min = own_.speed_max = own_.speed_total = speed;
  } else {
    own_.speed_min = std::min(own_.speed_min, static_cast<double>(speed));
    own_.speed_max = std::max(own_.speed_max, static_cast<double>(speed));
    own_.speed_total += speed;
  }
  std::string* slots[] = {&own_.speed1, &own_.speed2, &own_.speed3, &own_.speed4, &own_.speed5};
  *slots[st.count - 1] = std::to_string(speed);
  show_uploads();
  progress(bars[st.count]);

  // Speeds of 90 and 100 average 95 and end the test here; 100 and 110 average 105 and let it go
  // on.
  if (st.count == 2 && st.speed_total / 2 <= 100) {
    progress("■■■■■");  // a very slow line: no need for three more
    ave_case();
  } else if (st.count == 5) {
    ave_case();
  } else {
    // The next write starts only after the previous one was answered, so the timings do not
    // overlap.
    doUpdateValue();
  }
}

// Shows only the first count slots, because reset() does not empty them and later ones may hold an
// earlier test's texts.
void SpeedTest::show_uploads() {
  const auto& st = ctx_.state;
  const std::string* slots[] = {&st.speed1, &st.speed2, &st.speed3, &st.speed4, &st.speed5};
  std::vector<std::map<std::string, std::string>> rows;
  for (int i = 0; i < std::min(st.count, 5); ++i)
    rows.push_back({{"No", std::to_string(i + 1)}, {"speed", *slots[i]}});
  ctx_.screen[el::speed_mat_mc.soGrid].set_grid_rows(std::move(rows));
}

void SpeedTest::connect_eventTime_fast() {
  if (auto& t = ctx_.state.connect_eventTimer_fast) t->stop();
  doUpdateValue();
}

// The watchdog's handler. Setting waite_time_out first keeps a late sync from reaching step(); the
// verdict is then fixed at "低". If the flag was already set, only the closing steps run.
void SpeedTest::connect_eventTime() {
  auto& st = ctx_.state;
  if (!st.waite_time_out) {
    own_.waite_time_out = true;
    if (st.connect_eventTimer) st.connect_eventTimer->stop();
    ctx_.screen[el::speed_mat_mc.hante_txt].set_text("低");
    speed_test_preset_update();
  }
  closing_steps();
}

void SpeedTest::ave_case() {
  auto& st = ctx_.state;
  auto& window = ctx_.screen[el::speed_mat_mc];
  if (st.count == 5) {
    // Drops the best and the worst and averages the other three: 300, 500, 600, 700 and 2000 total
    // 4100, less 2300 leaves 1800, so 600 and "中".
    const double average = std::floor((st.speed_total - st.speed_max - st.speed_min) / 3);
    window[el::speed_mat_mc.ave_txt].set_text(speed_text(average));
    window[el::speed_mat_mc.hante_txt].set_text(speed_verdict(average));
    // Needs hante_txt filled in first, because it reads the verdict back from the screen.
    speed_test_preset_update();
  } else if (st.count == 2) {
    window[el::speed_mat_mc.hante_txt].set_text("低");
    speed_test_preset_update();
  }
  // Comes after the presets, which set the codec list too, so that position 0 wins when
  // iOS_detected is set.
  if (st.iOS_detected) lists::select_if_in_list(ctx_.screen[el::window3.video_codec], 0);
  closing_steps();
}

void SpeedTest::closing_steps() {
  auto& st = ctx_.state;
  // Set before the other steps so that a sync arriving from now on cannot run them again.
  ended_ = true;
  auto& s = ctx_.screen;
  if (!st.debug_speed) s[el::speed_mat_mc].set_visible(false);
  s.set_state(el::setup_mc.active);
  publishing_.open_publishing();
  config_.startCamera();
  // Started last, so the capture configuration has been run before the automatic broadcast timer
  // begins.
  if ((st.publish_encode || st.publish_encode_fast_auto) && st.auto_publish_ID)
    st.auto_publish_ID->start();
}

void SpeedTest::speed_test_preset_update() {
  auto& s = ctx_.screen;
  const std::string verdict = s[el::speed_mat_mc.hante_txt].text();
  s[el::window3.kihon_mode].set_emphasized(true);
  s[el::window3.syousai_mode].set_emphasized(false);

  if (verdict == "高") {
    presets_.audio_preset2_set();
  } else {
    presets_.audio_preset1_set();
  }
  // Only the stored text "false" switches to the basic page; an absent key leaves the page as it
  // is.
  if (settings_.get_text(settings_key::kihon_mode) == "false") settings_window_.kihon_mode_change();
  // The family comes from the stored mark, not from the mark in force, which this call replaces.
  presets_.video_preset_set(
      preset_for_verdict(verdict, settings_.get_text(settings_key::preset_number)));
}

}  // namespace vexa
