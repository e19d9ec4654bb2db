#pragma once
// Plays a received stream: audio and video messages in, pictures for video surfaces and sound
// for the speaker out. Decoding and pacing run on the player's own thread; push() only queues.
//
// Buffer time T: playback starts once T seconds of media are queued and follows the message
// timestamps from there; when the queue runs dry it waits for T again. T = 0 shows and plays
// every message as soon as it arrives. Broken or truncated media is decoded as far as it goes
// and skipped; a timestamp that jumps restarts the clock instead of stalling.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "media/audio_output.hpp"
#include "media/echo_reference.hpp"
#include "media/owner_thread.hpp"
#include "media/packet.hpp"
#include "platform/video_surface.hpp"

namespace vexa::media {

struct PlayerOptions {
  PostToOwner post;
  std::unique_ptr<AudioOutput> audio;   // null: no sound
  std::shared_ptr<EchoReference> echo;  // null: no echo canceller listens
};

struct PlayerStats {
  std::uint64_t pictures_shown = 0;
  std::uint64_t decode_errors = 0;
  std::uint64_t messages_dropped = 0;  // over the queue's limits, or before a clock restart
};

class Player final : public platform::PictureSource {
 public:
  explicit Player(PlayerOptions options);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Any thread. Audio and video messages; other kinds are ignored.
  void push(PacketKind kind, std::uint32_t timestamp_ms, std::span<const std::uint8_t> payload);

  void set_buffer_time_s(double seconds);
  double buffer_time_s() const;
  double buffer_length_s() const;  // media queued and not yet played
  double current_fps() const;      // pictures shown during the last second
  PlayerStats stats() const;

  platform::PictureFeed& picture_feed() override { return feed_; }

  // Limits on what a peer can make us hold.
  static constexpr std::size_t max_queued_messages = 4000;
  static constexpr std::size_t max_queued_bytes = 32u << 20;
  static constexpr std::int64_t max_forward_jump_ms = 10'000;
  static constexpr std::int64_t max_backward_jump_ms = 1'000;

 private:
  struct Message {
    PacketKind kind;
    std::uint32_t timestamp_ms;
    std::vector<std::uint8_t> bytes;
    std::int64_t arrival_us;
  };
  struct Alive {
    Player* player;
  };

  void run();
  bool ready_to_start(std::int64_t now_us) const;  // mutex held
  std::int64_t due_us(std::uint32_t timestamp_ms) const {
    return origin_us_ + std::int64_t{timestamp_ms} * 1000;
  }
  void show(std::shared_ptr<const platform::Picture> picture);
  void drop_front();

  const PostToOwner post_;
  std::unique_ptr<AudioOutput> audio_;  // owner thread
  const std::shared_ptr<EchoReference> echo_;
  std::shared_ptr<Alive> alive_;
  platform::PictureFeed feed_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  std::size_t queued_bytes_ = 0;
  double buffer_time_s_ = 0.1;
  bool playing_ = false;
  std::int64_t origin_us_ = 0;                 // capture-clock time of media time 0 while playing
  std::int64_t last_pushed_ms_[2] = {-1, -1};  // audio, video: each keeps its own time line
  bool stopping_ = false;
  std::deque<std::int64_t> shown_us_;
  PlayerStats stats_;

  std::atomic<int> pictures_in_flight_{0};
  std::thread thread_;
};

}  // namespace vexa::media
