#pragma once
// Bytes written once into an anonymous memory file (memfd): sendfile(2) hands the file's pages
// to a socket instead of copying the bytes into it, as a web server does from the page cache.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace devserver {

class MemoryFile {
 public:
  /// Null when the system gives no memory file (the bytes are then sent from memory).
  static std::shared_ptr<const MemoryFile> make(std::span<const std::uint8_t> bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const noexcept { return fd_; }
  std::size_t size() const noexcept { return size_; }

 private:
  MemoryFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::size_t size_;
};

}  // namespace devserver
