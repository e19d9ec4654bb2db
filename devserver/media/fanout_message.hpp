#pragma once
// One media message on its way to many players. Its chunks are written once per chunk size
// and play stream id (almost always one shape for all) and the same bytes are queued on
// every player's connection, instead of a copy chunked per player.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devserver/media/shared_bytes.hpp"
#include "rtmp/chunk.hpp"

namespace devserver::media {

/// Chunks messages with a full first header, as a writer with no history on the csid does.
class FanoutChunker {
 public:
  explicit FanoutChunker(BufferPool& pool) : pool_(pool) {}
  SharedBytes chunk(std::uint32_t csid, const rtmp::MessageHeader& header,
                    std::span<const std::uint8_t> payload, std::uint32_t chunk_size);

 private:
  BufferPool& pool_;
  rtmp::ChunkWriter writer_;
};

class FanoutMessage {
 public:
  /// `payload` must outlive the message (it is chunked on first use).
  FanoutMessage(FanoutChunker& chunker, rtmp::MessageType type, std::uint32_t timestamp_ms,
                std::span<const std::uint8_t> payload);

  rtmp::MessageType type() const noexcept { return type_; }
  std::uint32_t csid() const noexcept;
  std::uint32_t timestamp_ms() const noexcept { return timestamp_ms_; }
  std::span<const std::uint8_t> payload() const noexcept { return payload_; }
  rtmp::MessageHeader header(std::uint32_t stream_id) const noexcept;
  /// Whether a player's connection may hold the message back to send it with the next one
  /// that may not (sound of a stream with pictures).
  bool may_wait() const noexcept { return may_wait_; }
  void set_may_wait(bool may_wait) noexcept { may_wait_ = may_wait; }

  /// The chunks for players of that chunk size and stream id, written on first use.
  const SharedBytes& chunks(std::uint32_t chunk_size, std::uint32_t stream_id);
  /// Distinct shapes chunked so far.
  std::size_t encodings() const noexcept { return count_ + more_.size(); }

 private:
  struct Encoding {
    std::uint32_t chunk_size = 0;
    std::uint32_t stream_id = 0;
    SharedBytes bytes;
  };
  FanoutChunker& chunker_;
  rtmp::MessageType type_;
  std::uint32_t timestamp_ms_;
  std::span<const std::uint8_t> payload_;
  bool may_wait_ = false;
  // The usual one or two shapes without an allocation; rare others after them.
  Encoding first_[2];
  std::size_t count_ = 0;
  std::vector<Encoding> more_;
};

}  // namespace devserver::media
