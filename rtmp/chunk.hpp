#pragma once
// The chunk stream codec: reassembles messages from chunks (all header forms, extended
// timestamps, abort) and splits messages into chunks with the shortest header. No session
// state beyond what the chunk layer itself needs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "rtmp/errors.hpp"

namespace rtmp {

/// Message type ids.
enum class MessageType : std::uint8_t {
  set_chunk_size = 1,
  abort = 2,
  acknowledgement = 3,
  user_control = 4,
  window_ack_size = 5,
  set_peer_bandwidth = 6,
  edge_origin = 7,  // FMS internal; ignored
  audio = 8,
  video = 9,
  data_amf3 = 15,
  shared_object_amf3 = 16,
  command_amf3 = 17,
  data_amf0 = 18,
  shared_object_amf0 = 19,
  command_amf0 = 20,
  aggregate = 22,
};

/// Chunk stream ids this engine sends on.
namespace csid {
inline constexpr std::uint32_t control = 2;
inline constexpr std::uint32_t command = 3;
inline constexpr std::uint32_t stream_command = 5;
inline constexpr std::uint32_t audio = 6;
inline constexpr std::uint32_t video = 7;
inline constexpr std::uint32_t data = 8;
inline constexpr std::uint32_t shared_object = 4;
}  // namespace csid

inline constexpr std::uint32_t default_chunk_size = 128;
inline constexpr std::uint32_t max_message_length = 0xFFFFFF;

struct MessageHeader {
  std::uint8_t type_id = 0;
  std::uint32_t timestamp_ms = 0;
  std::uint32_t stream_id = 0;
};

/// A complete message as delivered by the reader. `payload` points into the reader's buffers
/// or into the input span and is only valid during the callback.
struct MessageView {
  std::uint32_t csid = 0;
  MessageHeader header;
  std::span<const std::uint8_t> payload;
};

/// Receives complete messages from ChunkReader::feed.
class MessageSink {
 public:
  /// Return a non-empty error to stop reading (the reader then fails with it).
  virtual std::error_code on_message(const MessageView& message) = 0;

 protected:
  ~MessageSink() = default;
};

struct ChunkLimits {
  /// Largest message length accepted (the format allows 16 MiB - 1).
  std::uint32_t max_message_bytes = 0xFFFFFF;
  /// Cap on bytes held in partially received messages across all chunk streams.
  std::size_t max_buffered_bytes = std::size_t{32} << 20;
  /// Cap on distinct chunk stream ids in use.
  std::size_t max_chunk_streams = 64;
  /// Largest peer chunk size accepted by Set Chunk Size (format: up to 0x7FFFFFFF).
  std::uint32_t max_chunk_size = 0x7FFFFFFF;
};

/// Incremental chunk-stream parser. Feed any split of the byte stream; messages come out
/// through the sink in order. After an error the reader stays failed.
class ChunkReader {
 public:
  explicit ChunkReader(ChunkLimits limits = {});
  ~ChunkReader();
  ChunkReader(ChunkReader&&) noexcept;
  ChunkReader& operator=(ChunkReader&&) noexcept;

  /// Consumes all of `bytes` (keeping partial chunks), calling the sink per message.
  /// The sink may call set_chunk_size()/abort() in between; they apply to the next chunk.
  std::error_code feed(std::span<const std::uint8_t> bytes, MessageSink& sink);

  /// Applies the peer's Set Chunk Size (validated against the limits).
  std::error_code set_chunk_size(std::uint32_t size);
  std::uint32_t chunk_size() const noexcept;
  /// Drops the partial message on `csid` (Abort message).
  void abort(std::uint32_t csid);
  /// Total bytes fed so far (mod 2^32 as acknowledgements count them).
  std::uint64_t bytes_received() const noexcept;
  std::error_code error() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Splits messages into chunks. Keeps the last header per chunk stream to pick fmt 1/2/3.
class ChunkWriter {
 public:
  ChunkWriter();
  ~ChunkWriter();
  ChunkWriter(ChunkWriter&&) noexcept;
  ChunkWriter& operator=(ChunkWriter&&) noexcept;

  /// Our outgoing chunk size; takes effect for messages written after the call. Send the
  /// Set Chunk Size message first (the session does both).
  void set_chunk_size(std::uint32_t size);
  std::uint32_t chunk_size() const noexcept;

  /// Appends the chunks of one message to `out`. Payloads above 0xFFFFFF bytes are refused
  /// with invalid_argument and nothing is written.
  std::error_code write(std::uint32_t csid, const MessageHeader& header,
                        std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

  /// Forgets the header state (next message on every csid gets fmt 0).
  void reset();

  /// Forgets the header state of one csid: its next message gets fmt 0 (after messages on it
  /// that were chunked elsewhere, once for many connections).
  void forget(std::uint32_t csid);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rtmp
