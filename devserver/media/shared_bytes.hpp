#pragma once
// Bytes written once and sent on many connections: a reference-counted buffer from a pool
// that takes it back, storage and all, when the last connection has sent it. The media
// server runs on one thread, so the counts are plain integers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace devserver::media {

class BufferPool;

/// A handle on a pooled buffer; copies share it. Empty when default-constructed.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(const SharedBytes& other) noexcept;
  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(const SharedBytes& other) noexcept;
  SharedBytes& operator=(SharedBytes&& other) noexcept;
  ~SharedBytes();

  std::span<const std::uint8_t> bytes() const noexcept;
  std::size_t size() const noexcept { return bytes().size(); }
  bool empty() const noexcept { return size() == 0; }
  /// How many handles share the buffer (0 when empty).
  std::size_t use_count() const noexcept;

 private:
  friend class BufferPool;
  struct Block;
  explicit SharedBytes(Block* block) noexcept : block_(block) {}
  void release() noexcept;
  Block* block_ = nullptr;
};

/// Hands out buffers to fill once and keeps returned ones for reuse. Buffers may outlive the
/// pool (a connection still sending); they are freed then instead of returned.
class BufferPool {
 public:
  explicit BufferPool(std::size_t max_idle = 64);
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  /// Fills a buffer (given empty, with the capacity it had) and shares it.
  template <class Fill>
  SharedBytes make(Fill&& fill) {
    std::vector<std::uint8_t>& bytes = start();
    fill(bytes);
    return finish();
  }

  std::size_t idle() const noexcept;

 private:
  friend class SharedBytes;
  struct State;
  std::vector<std::uint8_t>& start();
  SharedBytes finish();
  std::shared_ptr<State> state_;
  SharedBytes::Block* filling_ = nullptr;
};

}  // namespace devserver::media
