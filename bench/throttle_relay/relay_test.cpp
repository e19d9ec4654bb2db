// The relay's arithmetic and address rules, and bytes through it intact in both directions.
// No timing is asserted here: the rate is measured by throttle_relay_bench.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "bench/throttle_relay/loopback_socket.hpp"
#include "bench/throttle_relay/relay.hpp"
#include "bench/throttle_relay/token_bucket.hpp"

namespace vexa::relay {
namespace {

TEST(TokenBucket, RefillsAtItsRateUpToItsCapacity) {
  TokenBucket b(1000, 100, 10.0);
  EXPECT_EQ(b.available(10.0), 100);
  b.consume(100);
  EXPECT_EQ(b.available(10.0), 0);
  EXPECT_DOUBLE_EQ(b.wait_s(10.0, 80), 0.08);
  EXPECT_EQ(b.available(10.05), 50);
  EXPECT_EQ(b.available(9.0), 50);  // time never runs back
  EXPECT_EQ(b.available(100.0), 100);
  EXPECT_DOUBLE_EQ(b.wait_s(100.0, 5000), 0);  // asks at most a full bucket
  TokenBucket unlimited(0, 0, 0);
  EXPECT_TRUE(unlimited.unlimited());
  EXPECT_GT(unlimited.available(0), 1'000'000'000);
}

// A line that was idle has saved nothing up: bytes that come to it wait their own transmission
// time, and a late look at the bucket still finds what has accrued since (up to its capacity).
TEST(TokenBucket, RestartedEmptyItLetsBytesThroughOnlyAtItsRate) {
  TokenBucket b(1000, 300, 0.0);
  EXPECT_EQ(b.available(60.0), 300);  // idle for a minute: full
  b.restart(60.0);
  EXPECT_EQ(b.available(60.0), 0);
  EXPECT_DOUBLE_EQ(b.wait_s(60.0, 100), 0.1);
  EXPECT_EQ(b.available(60.25), 250);
  b.consume(250);
  EXPECT_EQ(b.available(61.0), 300);
}

TEST(RateSchedule, TheLatestStepThatHasComeHolds) {
  Options o;
  o.up_kbps = 3000;
  o.up_steps = {{20, 800}, {40, 0}};
  EXPECT_EQ(scheduled_up_kbps(o, 0), 3000);
  EXPECT_EQ(scheduled_up_kbps(o, 19.9), 3000);
  EXPECT_EQ(scheduled_up_kbps(o, 20), 800);
  EXPECT_EQ(scheduled_up_kbps(o, 45), 0);
}

TEST(Endpoints, OnlyLoopbackAddressesAreAccepted) {
  for (const char* ok : {"127.0.0.1:80", "127.1.2.3:0", "[::1]:1935", "localhost:5"}) {
    EXPECT_TRUE(parse_loopback_endpoint(ok)) << ok;
  }
  for (const char* bad : {"10.0.0.1:80", "0.0.0.0:1", "192.168.1.2:1935", "example.com:80",
                          "[::]:1", "127.0.0.1:99999", "127.0.0.1", "127.0.0.1:", "127.0.0.1:8o"}) {
    EXPECT_FALSE(parse_loopback_endpoint(bad)) << bad;
  }
  Options o;
  o.target = {"192.168.1.2", 1935};
  Relay r(o);
  EXPECT_FALSE(r.open());
  EXPECT_NE(r.error().find("loopback"), std::string::npos);
}

// An echo server that answers one connection and closes after the client's end of stream.
struct EchoServer {
  int port = 0;
  int listener = loopback::listen_any(port);
  std::thread thread{[this] {
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    loopback::set_timeouts(c, 10);
    std::string got;
    if (loopback::recv_to_end(c, got)) loopback::send_all(c, got);
    ::close(c);
  }};
  ~EchoServer() {
    thread.join();
    ::close(listener);
  }
};

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

class ThroughTheRelay : public ::testing::TestWithParam<double> {};

TEST_P(ThroughTheRelay, BytesArriveIntactBothWaysAndTheEndOfStreamPasses) {
  EchoServer echo;
  ASSERT_GE(echo.listener, 0);
  Options o;
  o.target = {"127.0.0.1", echo.port};
  o.up_kbps = GetParam();
  o.max_run_s = 20;  // bound, should the test go wrong
  Relay relay(o);
  ASSERT_TRUE(relay.open()) << relay.error();
  std::thread loop([&] { relay.run(); });

  const std::string payload = random_bytes(300 * 1024);  // more than one relay buffer
  const int fd = loopback::connect_to(relay.port(), 10);
  ASSERT_GE(fd, 0);
  std::thread writer([&] {
    loopback::send_all(fd, payload);
    ::shutdown(fd, SHUT_WR);
  });
  std::string back;
  EXPECT_TRUE(loopback::recv_to_end(fd, back));
  writer.join();
  ::close(fd);
  relay.stop();
  loop.join();
  EXPECT_EQ(back.size(), payload.size());
  EXPECT_TRUE(back == payload);
  EXPECT_EQ(relay.sessions_accepted(), 1u);
  EXPECT_EQ(relay.bytes_up(), payload.size());
  EXPECT_EQ(relay.bytes_down(), payload.size());
}

// Unlimited, and throttled fast enough to keep the test short.
INSTANTIATE_TEST_SUITE_P(Rates, ThroughTheRelay, ::testing::Values(0.0, 20000.0));

// A sender that writes as fast as its socket takes, through a slow uplink: with a line-sized
// queue the relay holds little, so the backlog stays in the sender's own socket where it can
// be seen; with the defaults the relay takes far more. Bytes, not time, are asserted.
TEST(Relay, AQueueLimitBoundsWhatTheRelayTakesAhead) {
  struct Case {
    int queue_bytes;  // 0: the defaults
    bool bounded;
  };
  for (const Case c : {Case{0, false}, Case{32 * 1024, true}}) {
    SCOPED_TRACE(c.queue_bytes);
    int sink_port = 0;
    const int sink_listener = loopback::listen_any(sink_port);
    ASSERT_GE(sink_listener, 0);
    std::atomic<std::size_t> delivered{0};
    std::atomic<bool> done{false};
    std::thread sink([&] {
      const int fd = ::accept(sink_listener, nullptr, nullptr);
      if (fd < 0) return;
      loopback::set_timeouts(fd, 1);
      char buf[65536];
      while (!done.load()) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n > 0) delivered += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    Options o;
    o.target = {"127.0.0.1", sink_port};
    o.up_kbps = 800;
    o.max_run_s = 20;
    if (c.queue_bytes) {
      o.buffer_bytes = static_cast<std::size_t>(c.queue_bytes);
      o.client_receive_buffer_bytes = c.queue_bytes;
    }
    Relay relay(o);
    ASSERT_TRUE(relay.open()) << relay.error();
    std::thread loop([&] { relay.run(); });

    const int fd = loopback::connect_to(relay.port(), 5);
    ASSERT_GE(fd, 0);
    const int sndbuf = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Writes until the socket has taken nothing for 300 ms (at most 5 s).
    const std::string chunk(8192, 'x');
    std::size_t accepted = 0;
    auto last_progress = std::chrono::steady_clock::now();
    const auto give_up = last_progress + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() - last_progress < std::chrono::milliseconds(300) &&
           std::chrono::steady_clock::now() < give_up) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n > 0) {
        accepted += static_cast<std::size_t>(n);
        last_progress = std::chrono::steady_clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    const std::size_t ahead = accepted - delivered.load();
    done = true;
    ::close(fd);
    relay.stop();
    loop.join();
    sink.join();
    ::close(sink_listener);
    std::printf("queue %d: %zu bytes taken ahead of the line\n", c.queue_bytes, ahead);
    // The sender's socket (16 kB asked, about 50 kB held) plus the relay's share.
    if (c.bounded) {
      EXPECT_LT(ahead, 150u * 1024) << "accepted " << accepted;
    } else {
      EXPECT_GT(ahead, 300u * 1024) << "accepted " << accepted;
    }
  }
}

TEST(Relay, ATargetThatRefusesClosesTheClient) {
  int port = 0;
  const int l = loopback::listen_any(port);
  ::close(l);  // nobody listens there now
  Options o;
  o.target = {"127.0.0.1", port};
  o.max_run_s = 10;
  Relay relay(o);
  ASSERT_TRUE(relay.open());
  std::thread loop([&] { relay.run(); });
  const int fd = loopback::connect_to(relay.port(), 5);
  ASSERT_GE(fd, 0);
  std::string got;
  EXPECT_TRUE(loopback::recv_to_end(fd, got));  // closed, not hung
  EXPECT_TRUE(got.empty());
  ::close(fd);
  relay.stop();
  loop.join();
}

}  // namespace
}  // namespace vexa::relay
