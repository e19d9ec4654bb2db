#pragma once
// An RTMP client for tests: the engine's client session over a blocking loopback socket,
// with bounded waits for the events the devserver sends back.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtmp/client_session.hpp"

namespace devserver::test {

class RtmpTestClient {
 public:
  /// `source`: the loopback address to connect from.
  explicit RtmpTestClient(int port, rtmp::HandshakeKind kind = rtmp::HandshakeKind::digest,
                          const char* source = "127.0.0.1");
  ~RtmpTestClient();
  RtmpTestClient(const RtmpTestClient&) = delete;
  RtmpTestClient& operator=(const RtmpTestClient&) = delete;

  rtmp::ClientSession& session() { return session_; }
  /// Every event seen so far, in order.
  std::vector<rtmp::Event>& events() { return events_; }

  /// Connects to `app` (with extra arguments) and waits for the answer's status code.
  std::string connect(const std::string& app, std::vector<rtmp::amf::Value> args = {});
  /// createStream and wait for the id (0 on failure).
  std::uint32_t create_stream();
  /// Publishes and waits for the onStatus code.
  std::string publish(std::uint32_t stream_id, const std::string& name);
  /// Plays and waits for "NetStream.Play.Start" or an error code.
  std::string play(std::uint32_t stream_id, const std::string& name, double duration_ms = -1000);

  /// Sends pending output and reads until `done()` or the timeout; true when done.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Sends pending output and reads for `time`.
  void pump_for(std::chrono::milliseconds time);
  /// Sends what the session has queued.
  bool flush();
  /// True once the server closed the connection.
  bool closed() const { return closed_; }
  void close_socket();
  /// Raw bytes straight to the socket (bad input).
  bool send_raw(const std::vector<std::uint8_t>& bytes);

  /// The last status with `code` prefix seen (from event index `from` on), if any.
  std::optional<rtmp::StatusEvent> last_status(const std::string& code_prefix,
                                               std::size_t from = 0) const;
  template <class T>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& e : events_) n += std::holds_alternative<T>(e) ? 1 : 0;
    return n;
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events_) {
      if (auto* p = std::get_if<T>(&e)) out.push_back(*p);
    }
    return out;
  }

 private:
  bool read_some(int timeout_ms);
  int fd_ = -1;
  int port_;
  rtmp::ClientSession session_;
  std::vector<rtmp::Event> events_;
  bool closed_ = false;
};

/// The string slots of a shared object the client has joined, by name ("?" for any other
/// value); empty when it has not joined it.
using Slots = std::map<std::string, std::string>;
Slots slots_of(RtmpTestClient& c, const std::string& object);

}  // namespace devserver::test
