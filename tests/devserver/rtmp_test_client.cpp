/*
 * Runs a client session over a loopback socket on the test's own thread. The session only turns
 * commands into bytes and bytes into events: flush() carries its output to the socket, and
 * read_some() feeds it what arrives and appends the resulting events to events_. pump_until()
 * alternates the two until a condition holds, and the command methods send a request and pump
 * until its answer appears. Nothing moves between calls, so commands given directly to the session
 * wait for the next flush or pump. Events are kept for good, so searches can take a start index to
 * skip old answers.
 */
#include "rtmp_test_client.hpp"

#include "test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace devserver::test {
namespace {

using Clock = std::chrono::steady_clock;

rtmp::ClientConfig client_config(rtmp::HandshakeKind kind) {
  rtmp::ClientConfig c;
  c.handshake = kind;
  c.client_methods = {"callSuccess"};
  return c;
}

}  // namespace

RtmpTestClient::RtmpTestClient(int port, rtmp::HandshakeKind kind, const char* source)
    : port_(port), session_(client_config(kind)) {
  fd_ = connect_loopback(port, std::chrono::seconds(5), source);
  // A failed connection does not throw. It leaves the client closed, and later commands return an
  // empty code or a zero id.
  closed_ = fd_ < 0;
  session_.start();
}

RtmpTestClient::~RtmpTestClient() { close_socket(); }

void RtmpTestClient::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor makes a second call harmless, including the one from the destructor,
  // which could otherwise close a number reused by another socket.
  fd_ = -1;
  closed_ = true;
}

bool RtmpTestClient::send_raw(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error here, where SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return sent == bytes.size();
}

bool RtmpTestClient::flush() {
  if (!session_.has_output()) return true;
  return send_raw(session_.take_output());
}

bool RtmpTestClient::read_some(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  std::uint8_t buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    session_.transport_closed();
  } else {
    session_.receive(std::span(buffer, static_cast<std::size_t>(n)));
  }
  while (auto e = session_.poll_event()) events_.push_back(std::move(*e));
  return n > 0;
}

bool RtmpTestClient::pump_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    flush();
    if (done()) return true;
    // The condition gets a last look, since the final read may have both met it and closed the
    // connection.
    if (closed_ || Clock::now() >= deadline) return done();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Waits at most 50 ms at a time, so conditions that depend on something other than this socket
    // are checked again soon.
    read_some(static_cast<int>(std::min<long>(left, 50)));
  }
}

void RtmpTestClient::pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

std::optional<rtmp::StatusEvent> RtmpTestClient::last_status(const std::string& prefix,
                                                             std::size_t from) const {
  std::optional<rtmp::StatusEvent> out;
  for (std::size_t i = from; i < events_.size(); ++i) {
    if (auto* s = std::get_if<rtmp::StatusEvent>(&events_[i]); s && s->code.starts_with(prefix))
      out = *s;
  }
  return out;
}

std::string RtmpTestClient::connect(const std::string& app, std::vector<rtmp::amf::Value> args) {
  rtmp::ConnectOptions o;
  o.app = app;
  o.tc_url = fmt::format("rtmp://127.0.0.1:{}/{}", port_, app);
  o.args = std::move(args);
  session_.connect(o);
  pump_until([&] { return last_status("NetConnection.Connect.").has_value(); });
  auto s = last_status("NetConnection.Connect.");
  return s ? s->code : std::string();
}

std::uint32_t RtmpTestClient::create_stream() {
  const double txn = session_.create_stream();
  std::uint32_t id = 0;
  pump_until([&] {
    for (const auto& e : events_) {
      if (auto* c = std::get_if<rtmp::StreamCreatedEvent>(&e); c && c->transaction_id == txn)
        id = c->stream_id;
    }
    return id != 0;
  });
  return id;
}

std::string RtmpTestClient::publish(std::uint32_t stream_id, const std::string& name) {
  const std::size_t from = events_.size();
  session_.publish(stream_id, name);
  pump_until([&] { return last_status("NetStream.Publish.", from).has_value(); });
  auto s = last_status("NetStream.Publish.", from);
  return s ? s->code : std::string();
}

std::string RtmpTestClient::play(std::uint32_t stream_id, const std::string& name,
                                 double duration_ms) {
  const std::size_t from = events_.size();
  session_.play(stream_id, name, -2000, duration_ms);
  auto answered = [&] {
    auto s = last_status("NetStream.Play.", from);
    // A Reset can precede the actual answer, so waiting goes on past it.
    return s && s->code != "NetStream.Play.Reset";
  };
  pump_until(answered);
  auto s = last_status("NetStream.Play.", from);
  return s ? s->code : std::string();
}

Slots slots_of(RtmpTestClient& c, const std::string& object) {
  Slots out;
  if (const auto* o = c.session().shared_object(object)) {
    // Values that are not strings become "?". An unknown object gives an empty map, just like one
    // without slots.
    for (const auto& [k, v] : o->data()) out[k] = v.is_string() ? v.text() : "?";
  }
  return out;
}

}  // namespace devserver::test
