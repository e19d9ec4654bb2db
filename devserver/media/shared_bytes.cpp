/*
 * Counts the handles on each pooled buffer and recycles its storage. A fill takes an idle block,
 * or a new one when none is idle, and finishing it makes the first handle with a count of one; the
 * last handle to let go hands the block back or deletes it. Blocks reach the pool's state through
 * a weak pointer, so handles can outlive the pool.
 */
#include "devserver/media/shared_bytes.hpp"

namespace devserver::media {

struct BufferPool::State {
  std::size_t max_idle = 0;
  std::vector<SharedBytes::Block*> idle;
  ~State();
};

struct SharedBytes::Block {
  std::vector<std::uint8_t> bytes;
  std::size_t refs = 0;
  // Weak: a block still being sent when the pool goes is freed, not returned.
  std::weak_ptr<BufferPool::State> pool;
};

BufferPool::State::~State() {
  for (SharedBytes::Block* b : idle) delete b;
}

SharedBytes::SharedBytes(const SharedBytes& other) noexcept : block_(other.block_) {
  if (block_) ++block_->refs;
}

SharedBytes::SharedBytes(SharedBytes&& other) noexcept : block_(other.block_) {
  other.block_ = nullptr;
}

SharedBytes& SharedBytes::operator=(const SharedBytes& other) noexcept {
  if (other.block_) ++other.block_->refs;
  release();
  block_ = other.block_;
  return *this;
}

SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

SharedBytes::~SharedBytes() { release(); }

std::span<const std::uint8_t> SharedBytes::bytes() const noexcept {
  return block_ ? std::span<const std::uint8_t>(block_->bytes) : std::span<const std::uint8_t>();
}

std::size_t SharedBytes::use_count() const noexcept { return block_ ? block_->refs : 0; }

void SharedBytes::release() noexcept {
  Block* b = block_;
  block_ = nullptr;
  if (b == nullptr || --b->refs > 0) return;
  auto pool = b->pool.lock();
  // With max_idle at 64, a block returned while 63 are idle is kept, and one returned while 64 are
  // idle is deleted. clear() keeps the capacity, which can spare the next fill an allocation.
  if (pool && pool->idle.size() < pool->max_idle) {
    b->bytes.clear();
    pool->idle.push_back(b);
  } else {
    delete b;
  }
}

BufferPool::BufferPool(std::size_t max_idle) : state_(std::make_shared<State>()) {
  state_->max_idle = max_idle;
}

BufferPool::~BufferPool() { delete filling_; }

std::size_t BufferPool::idle() const noexcept { return state_->idle.size(); }

std::vector<std::uint8_t>& BufferPool::start() {
  // A fill that threw leaves its block in filling_; the next fill takes it over.
  if (filling_ == nullptr) {
    if (state_->idle.empty()) {
      filling_ = new SharedBytes::Block;
      filling_->pool = state_;
    } else {
      filling_ = state_->idle.back();
      state_->idle.pop_back();
    }
  }
  filling_->bytes.clear();
  return filling_->bytes;
}

// Needs a start() before it, which sets filling_.
SharedBytes BufferPool::finish() {
  SharedBytes::Block* b = filling_;
  filling_ = nullptr;
  b->refs = 1;
  return SharedBytes(b);
}

}  // namespace devserver::media
