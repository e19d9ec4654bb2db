/*
 * Ranks media messages by how dispensable they are and holds them until the transport takes them.
 * A message enters through push(), leaves through pop(), and lives on as a timestamp in written_
 * once the caller reports it with written(), until delivered() covers its last byte. push() sheds
 * queued entries while a limit is exceeded. full_ ties the two events together: push() sets it,
 * and drained() clears it when both lists are empty.
 */
#include "platform/qt/rtmp/publish_queue.hpp"

#include <algorithm>

namespace vexa::platform::qt {

PacketClass classify(MediaPacket::Kind kind, std::span<const std::uint8_t> p) {
  // The empty check also protects the reads of p[0] below.
  if (kind == MediaPacket::Kind::data || p.empty()) return PacketClass::keep;
  if (kind == MediaPacket::Kind::audio) {
    // The high four bits are the FLV sound format, 10 being AAC, and a second byte of 0 marks the
    // codec configuration: AF 00 is kept, AF 01 is ordinary audio.
    const bool aac_config = (p[0] >> 4) == 10 && p.size() >= 2 && p[1] == 0;
    return aac_config ? PacketClass::keep : PacketClass::audio;
  }
  const int frame_type = p[0] >> 4;
  const int codec = p[0] & 0x0F;
  // For AVC the second byte is the packet type, and 1 means pictures. 17 01 goes on to the switch
  // as a key frame, while 17 00 is a header and is kept.
  if (codec == 7 && (p.size() < 2 || p[1] != 1)) return PacketClass::keep;  // AVC header or end
  switch (frame_type) {
    case 1:
      return PacketClass::key;
    case 2:
      return PacketClass::inter;
    case 3:
      return PacketClass::disposable;
    default:
      return PacketClass::keep;  // info/command frames, generated key frames
  }
}

double PublishQueue::length_s() const { return length_s(0); }

double PublishQueue::length_s(std::uint64_t delivered_bytes) const {
  // written_ is in write order, so the scan can stop at the first message not fully delivered.
  auto first = written_.begin();
  while (first != written_.end() && first->end_bytes <= delivered_bytes) ++first;
  const auto in_flight = static_cast<std::size_t>(written_.end() - first);
  // A span needs two timestamps. With 1000 ms still in flight and 1500 ms queued last, the result
  // is 0.5 s.
  if (entries_.size() + in_flight < 2) return 0;
  const std::uint32_t oldest =
      in_flight ? first->timestamp_ms : entries_.front().packet.timestamp_ms;
  const std::uint32_t newest =
      entries_.empty() ? written_.back().timestamp_ms : entries_.back().packet.timestamp_ms;
  // Signed 64-bit arithmetic turns timestamps that run backwards into a negative span, reported as
  // 0, where unsigned subtraction would wrap to a huge length.
  const auto span = static_cast<std::int64_t>(newest) - static_cast<std::int64_t>(oldest);
  return span > 0 ? static_cast<double>(span) / 1000.0 : 0.0;
}

bool PublishQueue::over_limit() const {
  // The time includes messages in flight, but bytes_ counts queued payloads only. With the default
  // settings the time limit is 0.1 + 10 = 10.1 s.
  return length_s() > buffer_time_s_ + margin_s_ || bytes_ > max_bytes;
}

void PublishQueue::erase_at(std::size_t index) {
  bytes_ -= entries_[index].packet.payload.size();
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  ++dropped_;
}

// Drops the least valuable messages, oldest first; false when nothing may go.
bool PublishQueue::drop_one() {
  auto find = [&](PacketClass cls, std::size_t from = 0) -> std::optional<std::size_t> {
    for (std::size_t i = from; i < entries_.size(); ++i)
      if (entries_[i].cls == cls) return i;
    return std::nullopt;
  };
  if (auto i = find(PacketClass::disposable)) {
    erase_at(*i);
    return true;
  }
  if (auto i = find(PacketClass::inter)) {
    // The frames after a lost inter frame cannot be decoded until the next key frame.
    std::size_t j = *i;
    // j stays put after an erase because the next entry slides into its place. From inter, audio,
    // inter, key this leaves audio, key.
    while (j < entries_.size() && entries_[j].cls != PacketClass::key) {
      if (entries_[j].cls == PacketClass::inter || entries_[j].cls == PacketClass::disposable)
        erase_at(j);
      else
        ++j;
    }
    // No key frame is queued behind the gap, so push() must refuse dependent frames until one
    // arrives.
    if (j == entries_.size()) skip_video_until_key_ = true;
    return true;
  }
  if (auto i = find(PacketClass::audio)) {
    erase_at(*i);
    return true;
  }
  // Only whole groups are left: drop the oldest one that has a newer key frame after it.
  if (auto first = find(PacketClass::key)) {
    if (auto next = find(PacketClass::key, *first + 1)) {
      std::size_t j = *first;
      // end shrinks with each erase so that it keeps pointing at the newer key frame, which stays.
      // Messages classed as keep inside the range stay too.
      std::size_t end = *next;
      while (j < end) {
        if (entries_[j].cls == PacketClass::key || entries_[j].cls == PacketClass::inter ||
            entries_[j].cls == PacketClass::disposable) {
          erase_at(j);
          --end;
        } else {
          ++j;
        }
      }
      return true;
    }
  }
  return false;
}

std::optional<PublishQueue::Signal> PublishQueue::push(MediaPacket packet, double now_ms) {
  const PacketClass cls = classify(packet.kind, packet.payload);
  if (skip_video_until_key_) {
    if (cls == PacketClass::key) {
      skip_video_until_key_ = false;
    } else if (cls == PacketClass::inter || cls == PacketClass::disposable) {
      ++dropped_;
      return std::nullopt;
    }
  }
  bytes_ += packet.payload.size();
  entries_.push_back({std::move(packet), cls});
  // Stops when the queue fits or drop_one() finds nothing to drop, so the queue can stay over its
  // limit. The message just added may be dropped as well.
  while (over_limit() && drop_one()) {
  }
  if (buffer_time_s_ > 0 && length_s() >= buffer_time_s_) {
    // The first crossing reports at once. Later ones wait out the repeat period until drained()
    // clears full_.
    if (!full_ || now_ms - last_full_ms_ >= full_repeat_ms) {
      full_ = true;
      last_full_ms_ = now_ms;
      return Signal::full;
    }
  }
  return std::nullopt;
}

std::optional<PublishQueue::Signal> PublishQueue::pop(MediaPacket& out) {
  if (entries_.empty()) return std::nullopt;
  bytes_ -= entries_.front().packet.payload.size();
  out = std::move(entries_.front().packet);
  entries_.pop_front();
  return drained();
}

void PublishQueue::written(std::uint32_t timestamp_ms, std::uint64_t end_bytes) {
  written_.push_back({timestamp_ms, end_bytes});
}

// Counts are cumulative: with messages ending at 500 and 900, a count of 700 removes only the
// first.
std::optional<PublishQueue::Signal> PublishQueue::delivered(std::uint64_t bytes) {
  while (!written_.empty() && written_.front().end_bytes <= bytes) written_.pop_front();
  return written_.empty() ? drained() : std::nullopt;
}

std::optional<PublishQueue::Signal> PublishQueue::drained() {
  if (!entries_.empty() || !written_.empty() || !full_) return std::nullopt;
  full_ = false;
  return Signal::empty;
}

// The drop counter, buffer time and margin survive.
void PublishQueue::clear() {
  entries_.clear();
  written_.clear();
  bytes_ = 0;
  full_ = false;
  skip_video_until_key_ = false;
}

}  // namespace vexa::platform::qt
