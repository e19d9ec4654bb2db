// Half-open RTMP handshakes against the media listener: one address holding thousands of them
// neither keeps them past the deadline nor locks out a player from another address.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devserver/transport/monitor.hpp"
#include "rtmp_test_client.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;

constexpr int half_open_count = 2000;
constexpr int per_address = 8;
constexpr int deadline_ms = 3000;

/// A connection from `source` that sends C0 and part of C1, then nothing; -1 on failure.
int half_open_handshake(const char* source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::vector<std::uint8_t> partial(700, 0x5A);
  partial[0] = 0x03;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

/// The server has closed the connection (end of stream or reset); answer bytes are read past.
bool closed_by_server(int fd) {
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

std::size_t count_closed(const std::vector<int>& fds) {
  std::size_t n = 0;
  for (int fd : fds) n += closed_by_server(fd) ? 1 : 0;
  return n;
}

class HalfOpenHandshakes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two thousand held sockets here, and the server's side of them in this process too.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = 3 * half_open_count;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = std::min(wanted, files.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < wanted) GTEST_SKIP() << "the open-file limit is below " << wanted;
    Config c = test_config();
    c.limits.rtmp_handshake_timeout_ms = deadline_ms;
    c.limits.rtmp_max_handshakes_per_address = per_address;
    // Without the per-address limit the half-open ones alone would fill every place.
    c.limits.rtmp_max_connections = half_open_count;
    server_ = std::make_unique<ServerThread>(c);
  }
  void TearDown() override {
    for (int fd : held_) ::close(fd);
  }
  int port() const { return server_->media_port(); }

  std::unique_ptr<ServerThread> server_;
  std::vector<int> held_;
};

TEST_F(HalfOpenHandshakes, ANewPlayerStillPlaysAndTheHalfOpenOnesEndAtTheDeadline) {
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect("live_receiver"), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, with_key("held", "Key-held")), "NetStream.Publish.Start");

  const auto opened_at = std::chrono::steady_clock::now();
  for (int i = 0; i < half_open_count; ++i) {
    const int fd = half_open_handshake("127.0.0.2", port());
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    held_.push_back(fd);
  }
  // On a loaded machine the connects can take longer than a deadline (a full backlog delays
  // them by whole seconds), so the checks count from the last one opened where they can.
  const auto last_opened_at = std::chrono::steady_clock::now();
  const auto within_first_deadline = [&] {
    return std::chrono::steady_clock::now() - opened_at <
           std::chrono::milliseconds(deadline_ms) - 500ms;
  };
  // Beyond the address's places every one is closed, without waiting for a deadline.
  const auto beyond = static_cast<std::size_t>(half_open_count - per_address);
  std::size_t closed = 0;
  while ((closed = count_closed(held_)) < beyond &&
         std::chrono::steady_clock::now() - last_opened_at < 2s)
    std::this_thread::sleep_for(20ms);
  if (within_first_deadline()) {
    EXPECT_EQ(closed, beyond);
  } else {
    EXPECT_GE(closed, beyond);
  }

  // A player from another address goes through its handshake and plays.
  RtmpTestClient player(port());
  ASSERT_EQ(player.connect("live_zadmin"), "NetConnection.Connect.Success");
  ASSERT_EQ(player.play(player.create_stream(), with_key("held", "Key-held")),
            "NetStream.Play.Start");
  const std::vector<std::uint8_t> key_frame = {0x17, 0x01, 0, 0, 0, 0x42, 0x42, 0x42};
  pub.session().send_video(ps, 40, key_frame);
  pub.flush();
  EXPECT_TRUE(player.pump_until([&] { return !player.all<rtmp::MediaEvent>().empty(); }));
  // Meanwhile the address's own places stay taken.
  if (within_first_deadline()) {
    EXPECT_EQ(count_closed(held_), beyond);
  }

  // The held ones end at the deadline, not later.
  while (count_closed(held_) < held_.size() && std::chrono::steady_clock::now() - last_opened_at <
                                                   std::chrono::milliseconds(deadline_ms) + 3s)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count_closed(held_), held_.size());
  EXPECT_GE(std::chrono::steady_clock::now() - opened_at,
            std::chrono::milliseconds(deadline_ms) - 100ms);
}

/// A connection from `source` that finishes a plain RTMP handshake and then says nothing; -1
/// on failure.
int silent_after_handshake(const char* source, int port) {
  const int fd = half_open_handshake(source, port);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The rest of C1 (plain: no digest), then S0 S1 S2, then C2 echoing S1.
  std::vector<std::uint8_t> rest(1537 - 700, 0x5A);
  std::vector<std::uint8_t> answer(3073);
  std::size_t got = 0;
  bool ok = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(rest.size());
  while (ok && got < answer.size()) {
    const ssize_t n = ::recv(fd, answer.data() + got, answer.size() - got, 0);
    ok = n > 0;
    got += ok ? static_cast<std::size_t>(n) : 0;
  }
  ok = ok && ::send(fd, answer.data() + 1, 1536, MSG_NOSIGNAL) == 1536;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

class SilentConnections : public HalfOpenHandshakes {
 protected:
  void SetUp() override {
    Config c = test_config();
    c.limits.rtmp_max_handshakes_per_address = per_address;
    c.limits.rtmp_connect_timeout_ms = deadline_ms;
    c.limits.rtmp_max_connections_per_address = 40;
    c.limits.rtmp_max_connections = 200;
    server_ = std::make_unique<ServerThread>(c);
  }
};

TEST_F(SilentConnections, ConnectionsThatNeverConnectEndAndOneAddressCannotTakeEveryPlace) {
  // After the handshake, connections that send no connect hold the address's places until
  // the deadline and no longer.
  const auto opened_at = std::chrono::steady_clock::now();
  std::size_t done = 0;
  for (int i = 0; i < 100; ++i) {
    const int fd = silent_after_handshake("127.0.0.3", port());
    if (fd >= 0) {
      held_.push_back(fd);
      ++done;
    }
  }
  EXPECT_GE(done, static_cast<std::size_t>(per_address));
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(count_closed(held_), held_.size() - per_address);
  while (count_closed(held_) < held_.size() &&
         std::chrono::steady_clock::now() - opened_at < std::chrono::milliseconds(deadline_ms) + 3s)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count_closed(held_), held_.size());

  // Connected ones count per address too: one address gets its share, others still come in.
  std::vector<std::unique_ptr<RtmpTestClient>> crowd;
  std::size_t refused = 0;
  for (int i = 0; i < 60; ++i) {
    auto c = std::make_unique<RtmpTestClient>(port(), rtmp::HandshakeKind::plain, "127.0.0.4");
    if (c->connect("live_receiver") == "NetConnection.Connect.Success") {
      crowd.push_back(std::move(c));
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(crowd.size(), 40u);
  EXPECT_EQ(refused, 20u);
  RtmpTestClient other(port());
  EXPECT_EQ(other.connect("live_receiver"), "NetConnection.Connect.Success");
  // Web requests on the media port (tunnels, the monitor) are not media connections: they
  // count among the address's web connections, not again among these.
  RawConnection web(port(), 5s, "127.0.0.4");
  ASSERT_TRUE(web.send("GET " + std::string(monitor_path) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto reply = web.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->status, 0);
}

}  // namespace
}  // namespace devserver::test
