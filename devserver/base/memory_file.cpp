/*
 * Copies bytes into a memfd, seals it and ties the descriptor's lifetime to a shared object.
 */
#include "devserver/base/memory_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace devserver {

std::shared_ptr<const MemoryFile> MemoryFile::make(std::span<const std::uint8_t> bytes) {
  // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
  const int fd = ::memfd_create("vexa-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  std::size_t written = 0;
  // A write may take only part of the data, so the loop resumes at the first unwritten byte.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    written += static_cast<std::size_t>(n);
  }
  // Nothing may change it while responses send it.
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<const MemoryFile>(new MemoryFile(fd, bytes.size()));
}

MemoryFile::~MemoryFile() { ::close(fd_); }

}  // namespace devserver
