// The relay's arithmetic and address rules, and bytes through it intact in both directions.
// No timing is asserted here: the rate is measured by throttle_relay_bench.
#include <gtest/gtest.h>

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
  for (const char* bad : {"10.0.0.1:80", "0.0.0.0:1", "192.168.1.2:1935", "example.com:80", "[::]:1",
                          "127.0.0.1:99999", "127.0.0.1", "127.0.0.1:", "127.0.0.1:8o"}) {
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
