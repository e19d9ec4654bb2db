/*
 * Paces received media against the capture clock and hands the results to the owner thread. push()
 * queues messages under the mutex; one worker thread waits until they are due, decodes them with
 * the mutex released, and posts the sound and the newest picture to the owner. The mutex guards
 * the queue, the clock origin and the statistics, while the decoder belongs to the worker alone.
 * Posted tasks hold a weak reference to alive_, so a task that runs after the player is gone does
 * nothing.
 */
#include "media/player.hpp"

#include <algorithm>

#include "media/capture_clock.hpp"
#include "media/stream_decoder.hpp"

namespace vexa::media {

namespace {

constexpr int max_pictures_in_flight = 2;
// A stream whose messages are too sparse to ever fill the buffer still starts after this.
constexpr std::int64_t start_anyway_after_us = 500'000;

}  // namespace

Player::Player(PlayerOptions options)
    : post_(std::move(options.post)),
      audio_(std::move(options.audio)),
      echo_(std::move(options.echo)),
      alive_(std::make_shared<Alive>(Alive{this})) {
  thread_ = std::thread([this] { run(); });
}

// Must run on the owner thread, where the posted tasks run, or the player could go away in the
// middle of a task. The join comes before alive_.reset() because the worker copies alive_.
Player::~Player() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  alive_.reset();
}

void Player::push(PacketKind kind, std::uint32_t timestamp_ms,
                  std::span<const std::uint8_t> payload) {
  if (kind != PacketKind::audio && kind != PacketKind::video) return;
  {
    std::lock_guard lock(mutex_);
    const std::int64_t ts = timestamp_ms;
    std::int64_t& last_ms = last_pushed_ms_[kind == PacketKind::video ? 1 : 0];
    // Each kind is compared with its own last timestamp: after 5000, a message at 4000 or 15000
    // continues the time line, while one at 3999 or 15001 starts a new one.
    if (last_ms >= 0 &&
        (ts < last_ms - max_backward_jump_ms || ts > last_ms + max_forward_jump_ms)) {
      // A new time line (the publisher restarted, or a broken peer): what is queued belongs to
      // the old one.
      stats_.messages_dropped += queue_.size();
      queue_.clear();
      queued_bytes_ = 0;
      playing_ = false;
      // Both kinds forget their position, so the other kind's next message may start anywhere.
      // last_ms refers into this array, so it has to be set after this.
      last_pushed_ms_[0] = last_pushed_ms_[1] = -1;
    }
    last_ms = ts;
    queue_.push_back(
        Message{kind, timestamp_ms, {payload.begin(), payload.end()}, capture_clock_us()});
    queued_bytes_ += payload.size();
    while (queue_.size() > max_queued_messages || queued_bytes_ > max_queued_bytes) drop_front();
  }
  cv_.notify_one();
}

// Needs the mutex held and a non-empty queue. push() meets this even for a single payload over the
// byte limit: dropping it leaves zero bytes queued, which ends the loop.
void Player::drop_front() {
  queued_bytes_ -= queue_.front().bytes.size();
  queue_.pop_front();
  ++stats_.messages_dropped;
}

void Player::set_buffer_time_s(double seconds) {
  {
    std::lock_guard lock(mutex_);
    buffer_time_s_ = std::clamp(seconds, 0.0, 60.0);
  }
  cv_.notify_one();
}

double Player::buffer_time_s() const {
  std::lock_guard lock(mutex_);
  return buffer_time_s_;
}

double Player::buffer_length_s() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty() || buffer_time_s_ == 0) return 0;
  const std::int64_t newest_ms = queue_.back().timestamp_ms;
  const std::int64_t from_ms = playing_ ? (capture_clock_us() - origin_us_) / 1000
                                        : std::int64_t{queue_.front().timestamp_ms};
  return static_cast<double>(std::max<std::int64_t>(0, newest_ms - from_ms)) / 1000.0;
}

double Player::current_fps() const {
  const std::int64_t since = capture_clock_us() - 1'000'000;
  std::lock_guard lock(mutex_);
  return static_cast<double>(std::count_if(shown_us_.begin(), shown_us_.end(),
                                           [since](std::int64_t t) { return t > since; }));
}

PlayerStats Player::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

bool Player::ready_to_start(std::int64_t now_us) const {
  if (queue_.empty()) return false;
  if (buffer_time_s_ == 0) return true;
  // Audio and video interleave, so the last message may be older than the first; min() then yields
  // 0 instead of wrapping the unsigned difference. With a buffer of 0.1 s playback starts at 100
  // ms queued, or 600 ms after the front message arrived.
  const double queued_s =
      static_cast<double>(queue_.back().timestamp_ms -
                          std::min(queue_.back().timestamp_ms, queue_.front().timestamp_ms)) /
      1000.0;
  return queued_s >= buffer_time_s_ ||
         now_us - queue_.front().arrival_us >=
             static_cast<std::int64_t>(buffer_time_s_ * 1e6) + start_anyway_after_us;
}

void Player::run() {
  StreamDecoder decoder;
  std::uint64_t errors_seen = 0;
  for (;;) {
    std::vector<Message> due;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stopping_) return;
        const std::int64_t now = capture_clock_us();
        if (!playing_ && ready_to_start(now)) {
          playing_ = true;
          // Makes the front message due at once: at now = 7,000,000 with timestamp 2000 the origin
          // is 5,000,000, and a message at 2040 falls due at 7,040,000.
          origin_us_ = now - std::int64_t{queue_.front().timestamp_ms} * 1000;
        }
        if (playing_ && !queue_.empty()) {
          const bool immediate = buffer_time_s_ == 0;
          while (!queue_.empty() && (immediate || due_us(queue_.front().timestamp_ms) <= now)) {
            queued_bytes_ -= queue_.front().bytes.size();
            due.push_back(std::move(queue_.front()));
            queue_.pop_front();
          }
          if (!due.empty()) break;
          // The lock is released while waiting, so push(), a new buffer time or shutdown can end
          // the wait early, and the loop then judges everything afresh. Capture clock values serve
          // as steady_clock times here, so both must count from the same epoch.
          cv_.wait_until(lock, std::chrono::steady_clock::time_point(
                                   std::chrono::microseconds(due_us(queue_.front().timestamp_ms))));
          continue;
        }
        // Played out: wait for the buffer to fill again.
        if (playing_ && queue_.empty() && buffer_time_s_ > 0) playing_ = false;
        if (!queue_.empty()) {
          const auto deadline = queue_.front().arrival_us +
                                static_cast<std::int64_t>(buffer_time_s_ * 1e6) +
                                start_anyway_after_us;
          cv_.wait_until(
              lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
        } else {
          cv_.wait(lock);
        }
      }
    }

    std::shared_ptr<const platform::Picture> newest;
    // Every due message is decoded, in order, but only the last picture of the batch is shown.
    for (const Message& m : due) {
      if (m.kind == PacketKind::video) {
        std::vector<DecodedPicture> pictures;
        decoder.decode_video(m.timestamp_ms, m.bytes, pictures);
        for (auto& p : pictures) {
          if (p.picture) newest = std::move(p.picture);
        }
      } else {
        std::vector<DecodedAudio> sound;
        decoder.decode_audio(m.timestamp_ms, m.bytes, sound);
        for (DecodedAudio& a : sound) {
          if (echo_) echo_->add_played(a.samples, a.sample_rate_hz);
          std::weak_ptr<Alive> alive = alive_;
          post_([alive, a = std::move(a)] {
            auto self = alive.lock();
            if (self && self->player->audio_)
              self->player->audio_->play(a.samples, a.sample_rate_hz);
          });
        }
      }
    }
    if (newest) show(std::move(newest));
    if (decoder.errors() != errors_seen) {
      std::lock_guard lock(mutex_);
      stats_.decode_errors += decoder.errors() - errors_seen;
      errors_seen = decoder.errors();
    }
  }
}

void Player::show(std::shared_ptr<const platform::Picture> picture) {
  {
    std::lock_guard lock(mutex_);
    const std::int64_t now = capture_clock_us();
    shown_us_.push_back(now);
    while (!shown_us_.empty() && shown_us_.front() < now - 2'000'000) shown_us_.pop_front();
    ++stats_.pictures_shown;
  }
  // The event thread is behind: the next picture replaces this one anyway.
  if (pictures_in_flight_ >= max_pictures_in_flight) return;
  // Only the worker raises this count and the owner's tasks only lower it, so it cannot pass the
  // limit between the test and the increment.
  ++pictures_in_flight_;
  std::weak_ptr<Alive> alive = alive_;
  post_([alive, picture = std::move(picture)] {
    auto self = alive.lock();
    if (!self) return;
    --self->player->pictures_in_flight_;
    self->player->feed_.publish(picture);
  });
}

}  // namespace vexa::media
