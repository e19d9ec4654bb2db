#pragma once
// The byte pipe under an HTTP connection: a Qt socket (TLS) or a descriptor of its own in an
// epoll loop (plain TCP). The connection pulls what has arrived and hands over whole
// responses; the wire sends them in order and says when it has room again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/base/memory_file.hpp"

namespace devserver::http {

/// Bytes many responses send as they are (a media segment).
using SharedBody = std::shared_ptr<const std::vector<std::uint8_t>>;

class Wire {
 public:
  virtual ~Wire() = default;

  /// Appends what has arrived, at most `max_bytes`, to `into`; returns how much.
  virtual std::size_t read(std::string& into, std::size_t max_bytes) = 0;
  /// Sends `head` then `body` after what is queued; what the kernel does not take at once
  /// waits (a shared body by reference). `file`, when given, holds the body's bytes too: a
  /// wire that can sends them from there.
  virtual void send(std::string head, const SharedBody& body = nullptr,
                    const std::shared_ptr<const MemoryFile>& file = nullptr) = 0;
  /// Bytes handed over and not yet sent.
  virtual std::size_t unsent_bytes() const = 0;
  /// Closes once the queued bytes are out.
  virtual void close_when_sent() = 0;
  /// Closes at once; what is queued is dropped.
  virtual void abort() = 0;

  /// Set by the connection. Bytes arrived; queued bytes went out; the wire ended (closed by
  /// either side, or failed). on_ended runs once.
  std::function<void()> on_readable;
  std::function<void()> on_sent;
  std::function<void()> on_ended;
};

}  // namespace devserver::http
