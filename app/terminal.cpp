#include "app/terminal.hpp"

#include <atomic>

namespace vexa::app {

namespace {
// Set once at start, read from any thread.
std::atomic<std::FILE*> chosen{nullptr};
}  // namespace

std::FILE* terminal() {
  std::FILE* stream = chosen.load(std::memory_order_acquire);
  return stream ? stream : stderr;
}

void set_terminal(std::FILE* stream) { chosen.store(stream, std::memory_order_release); }

}  // namespace vexa::app
