/*
 * Turns a media message into RTMP chunks once for each pair of chunk size and stream id.
 * FanoutMessage searches its stored encodings for the pair; on a miss FanoutChunker writes the
 * payload into a buffer from the pool, and later callers with that pair get the same bytes.
 */
#include "devserver/media/fanout_message.hpp"

namespace devserver::media {

SharedBytes FanoutChunker::chunk(std::uint32_t csid, const rtmp::MessageHeader& header,
                                 std::span<const std::uint8_t> payload, std::uint32_t chunk_size) {
  // The history of the previous message is dropped, as these bytes go to players that may not have
  // received it.
  writer_.reset();
  writer_.set_chunk_size(chunk_size);
  return pool_.make(
      [&](std::vector<std::uint8_t>& out) { (void)writer_.write(csid, header, payload, out); });
}

FanoutMessage::FanoutMessage(FanoutChunker& chunker, rtmp::MessageType type,
                             std::uint32_t timestamp_ms, std::span<const std::uint8_t> payload)
    : chunker_(chunker), type_(type), timestamp_ms_(timestamp_ms), payload_(payload) {}

std::uint32_t FanoutMessage::csid() const noexcept {
  return type_ == rtmp::MessageType::video ? rtmp::csid::video : rtmp::csid::audio;
}

rtmp::MessageHeader FanoutMessage::header(std::uint32_t stream_id) const noexcept {
  rtmp::MessageHeader h;
  h.type_id = static_cast<std::uint8_t>(type_);
  h.timestamp_ms = timestamp_ms_;
  h.stream_id = stream_id;
  return h;
}

const SharedBytes& FanoutMessage::chunks(std::uint32_t chunk_size, std::uint32_t stream_id) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (first_[i].chunk_size == chunk_size && first_[i].stream_id == stream_id)
      return first_[i].bytes;
  }
  for (const Encoding& e : more_) {
    if (e.chunk_size == chunk_size && e.stream_id == stream_id) return e.bytes;
  }
  Encoding e{chunk_size, stream_id,
             chunker_.chunk(csid(), header(stream_id), payload_, chunk_size)};
  if (count_ < std::size(first_)) {
    first_[count_] = std::move(e);
    return first_[count_++].bytes;
  }
  more_.push_back(std::move(e));
  // This reference lasts until the next new shape is added, because push_back may move the
  // vector's elements.
  return more_.back().bytes;
}

}  // namespace devserver::media
