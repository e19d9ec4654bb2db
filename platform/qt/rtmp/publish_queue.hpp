#pragma once
// The send queue of a published stream, measured in seconds of media: the span between the
// oldest and the newest timestamp not yet taken by the peer. That counts the messages still
// queued and those already written but still in the socket or the kernel, so that a slow line
// shows at once and not only after the kernel's buffers have filled. Raises the buffer events
// and applies the discard rule (platform/rtmp.hpp, PublishedStream). No I/O and no clock of
// its own: the caller passes the time and the transport's byte counts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/qt/rtmp/media_packet.hpp"

namespace vexa::platform::qt {

class PublishQueue {
 public:
  enum class Signal : std::uint8_t { full = 1, empty };

  // A queue past this many bytes also discards, whatever its length in time.
  static constexpr std::size_t max_bytes = std::size_t{64} << 20;
  // While the queue stays at or above the buffer time, Full repeats at this period.
  static constexpr double full_repeat_ms = 1000;

  void set_buffer_time(double seconds) { buffer_time_s_ = seconds < 0 ? 0 : seconds; }
  double buffer_time() const { return buffer_time_s_; }
  void set_discard_margin(double seconds) { margin_s_ = seconds; }

  // Adds a message (after dropping what the rule says) and returns the event due, if any.
  std::optional<Signal> push(MediaPacket packet, double now_ms);
  // Takes the oldest message; returns Empty when this drained a queue that was Full.
  std::optional<Signal> pop(MediaPacket& out);
  // The message taken last went to the transport and ends at this count of written bytes.
  void written(std::uint32_t timestamp_ms, std::uint64_t end_bytes);
  // The peer has taken this many of the written bytes; Empty when that drained a Full queue.
  std::optional<Signal> delivered(std::uint64_t bytes);
  // The Empty raised last found the buffer refilled by the time it was handled: it is raised
  // again at the next drain, as if the queue were still Full.
  void rearm_empty() { full_ = true; }
  // Full, nothing queued, and Empty only waits for the peer to take what was written.
  bool awaiting_delivery() const { return full_ && entries_.empty() && !written_.empty(); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  double length_s() const;
  // The length as it is once the peer has taken `delivered_bytes`.
  double length_s(std::uint64_t delivered_bytes) const;
  std::uint64_t dropped() const { return dropped_; }
  // Forgets everything (a stream that stops publishing); no event.
  void clear();

 private:
  struct Entry {
    MediaPacket packet;
    PacketClass cls;
  };
  struct Written {
    std::uint32_t timestamp_ms;
    std::uint64_t end_bytes;
  };
  bool over_limit() const;
  bool drop_one();
  // Empty, when nothing is left unsent and the queue was Full.
  std::optional<Signal> drained();
  void erase_at(std::size_t index);

  std::deque<Entry> entries_;
  std::deque<Written> written_;  // oldest first, not yet taken by the peer
  std::size_t bytes_ = 0;
  double buffer_time_s_ = 0.1;
  double margin_s_ = 10;
  bool full_ = false;
  double last_full_ms_ = 0;
  bool skip_video_until_key_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace vexa::platform::qt
