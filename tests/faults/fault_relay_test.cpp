// The relay itself: each fault does what it says to the bytes, and seeds replay.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "fault_relay.hpp"

namespace vexa::faults {
namespace {

using Clock = std::chrono::steady_clock;

// Letters that step by 7 modulo 26. As 7 and 26 share no factor, the run repeats only after 26
// bytes and neighbours differ, so a lost or doubled byte shows up in a comparison. The salt moves
// the start and keeps request and reply apart: salt 1 begins "bip".
std::string pattern(std::size_t n, char salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(salt)) % 26);
  return s;
}

// The port in the address stays 0, so the system picks a free one and getsockname reads it back.
// The caller has to close the descriptor.
int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

// Reads until end of stream, an error or 5 s; errno_seen keeps a reset.
std::string read_all(int fd, int* errno_seen = nullptr) {
  std::string got;
  char buf[4096];
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    // The short poll brings the loop back to its clock every 100 ms. A plain blocking recv would
    // never return on a connection that is held open without data.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // An orderly end gives n of 0 and leaves errno_seen as it was, so a caller's initial 0 means
    // that no read failed.
    if (n < 0 && errno_seen) *errno_seen = errno;
    break;
  }
  return got;
}

// One exchange through the relay: the client sends its bytes and ends its side; the server
// reads to the end, answers with its bytes and closes.
struct Exchange {
  std::string server_got, client_got;
  int client_errno = 0;
  bool server_accepted = false;
  // Measured from just before the request is sent until the client has read to the end, so it
  // covers the whole reply and not only its first byte.
  double reply_after_ms = 0;
};

Exchange exchange(const Fault& fault, const std::string& request, const std::string& reply) {
  int target_port = 0;
  const int server_fd = listen_loopback(target_port);
  FaultRelay relay({Route{.target_port = target_port}},
                   [&](std::size_t, const Route&) { return fault; });
  std::string error;
  EXPECT_TRUE(relay.start(error)) << error;
  Exchange ex;
  std::thread server([&] {
    // The wait is bounded because a refused client never gets this far. A bare accept would block
    // for good then, and the join below with it.
    pollfd p{server_fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return;
    const int fd = ::accept(server_fd, nullptr, nullptr);
    ex.server_accepted = true;
    ex.server_got = read_all(fd);
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  const int fd = connect_loopback(relay.port(0));
  EXPECT_GE(fd, 0);
  const auto sent = Clock::now();
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  ex.client_got = read_all(fd, &ex.client_errno);
  ex.reply_after_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  ::close(fd);
  // The server thread writes into ex and reads request and reply by reference, so it must have
  // ended before ex is returned.
  server.join();
  ::close(server_fd);
  return ex;
}

TEST(FaultRelayTest, EachFaultDoesWhatItSays) {
  const std::string request = pattern(1000, 1), reply = pattern(3000, 2);
  {
    SCOPED_TRACE("clean");
    const auto ex = exchange(Fault{}, request, reply);
    EXPECT_EQ(ex.server_got, request);
    EXPECT_EQ(ex.client_got, reply);
  }
  {
    SCOPED_TRACE("cut towards the server: the server sees the first bytes, the client no answer");
    const auto ex =
        exchange({.kind = FaultKind::cut, .direction = Direction::to_server, .at_byte = 300},
                 request, reply);
    EXPECT_EQ(ex.server_got, request.substr(0, 300));
    EXPECT_EQ(ex.client_got, "");
  }
  {
    SCOPED_TRACE("cut towards the client in the middle of the answer");
    const auto ex =
        exchange({.kind = FaultKind::cut, .direction = Direction::to_client, .at_byte = 1234},
                 request, reply);
    EXPECT_EQ(ex.server_got, request);
    EXPECT_EQ(ex.client_got, reply.substr(0, 1234));
  }
  {
    SCOPED_TRACE("reset: the client's read fails with a reset");
    const auto ex =
        exchange({.kind = FaultKind::reset, .direction = Direction::to_server, .at_byte = 10},
                 request, reply);
    EXPECT_LE(ex.server_got.size(), 10u);  // a reset may discard what the server had not read yet
    EXPECT_EQ(ex.server_got, request.substr(0, ex.server_got.size()));
    EXPECT_EQ(ex.client_got, "");
    EXPECT_EQ(ex.client_errno, ECONNRESET);
  }
  {
    SCOPED_TRACE("half close: the request ends early, the answer still comes whole");
    // Only the request's direction ends: the server takes the end of stream after 400 bytes as the
    // end of the request and still sends all 3000 bytes back.
    const auto ex =
        exchange({.kind = FaultKind::half_close, .direction = Direction::to_server, .at_byte = 400},
                 request, reply);
    EXPECT_EQ(ex.server_got, request.substr(0, 400));
    EXPECT_EQ(ex.client_got, reply);
  }
  {
    SCOPED_TRACE("corrupt: exactly the planned bytes differ");
    Fault f{.kind = FaultKind::corrupt,
            .direction = Direction::to_client,
            .at_byte = 5,
            .corrupt_at = {5, 17, 2999},
            .mask_seed = 42};
    const auto ex = exchange(f, request, reply);
    EXPECT_EQ(ex.server_got, request);
    ASSERT_EQ(ex.client_got.size(), reply.size());
    // Collecting every differing offset catches both a planned byte left alone and an unplanned
    // one changed. Offsets count from 0, so 2999 is the last byte of the reply.
    std::set<std::size_t> differ;
    for (std::size_t i = 0; i < reply.size(); ++i) {
      if (ex.client_got[i] != reply[i]) differ.insert(i);
    }
    EXPECT_EQ(differ, (std::set<std::size_t>{5, 17, 2999}));
  }
  {
    SCOPED_TRACE("stall, delay and trickle hold bytes back but change none");
    // The stall and the delay stay far below the 5 s that read_all waits, so held bytes are not
    // mistaken for lost ones. The trickle starts at byte 900 of a 1000-byte request, which leaves
    // it only the last hundred.
    const Fault holds[] = {
        {.kind = FaultKind::stall,
         .direction = Direction::to_client,
         .at_byte = 100,
         .duration_ms = 400},
        {.kind = FaultKind::delay,
         .direction = Direction::to_client,
         .at_byte = 0,
         .duration_ms = 300},
        {.kind = FaultKind::trickle,
         .direction = Direction::to_server,
         .at_byte = 900,
         .duration_ms = 1},
    };
    for (const Fault& f : holds) {
      const auto ex = exchange(f, request, reply);
      EXPECT_EQ(ex.server_got, request) << describe(f);
      EXPECT_EQ(ex.client_got, reply) << describe(f);
      // There is a lower bound only, 400 ms for the stall and 300 ms for the delay, because a busy
      // machine may take longer.
      if (f.kind != FaultKind::trickle) {
        EXPECT_GE(ex.reply_after_ms, f.duration_ms) << describe(f);
      }
    }
  }
  {
    SCOPED_TRACE("refuse: the server never hears of the client");
    // The server's poll runs out after its one second here, so server_accepted keeps its initial
    // false.
    const auto ex = exchange({.kind = FaultKind::refuse}, request, reply);
    EXPECT_FALSE(ex.server_accepted);
    EXPECT_EQ(ex.client_got, "");
  }
}

TEST(FaultRelayTest, AStallForGoodHoldsUntilTheRelayStops) {
  int target_port = 0;
  const int server_fd = listen_loopback(target_port);
  FaultRelay relay({Route{.target_port = target_port}}, [](std::size_t, const Route&) {
    return Fault{.kind = FaultKind::stall,
                 .direction = Direction::to_server,
                 .at_byte = 0,
                 .duration_ms = -1};
  });
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;
  const int fd = connect_loopback(relay.port(0));
  ::send(fd, "hello", 5, MSG_NOSIGNAL);
  pollfd p{server_fd, POLLIN, 0};
  // The stall at byte 0 holds back bytes, not the connection: the relay is still expected to
  // connect to the target, which makes the listening socket readable.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  const int accepted = ::accept(server_fd, nullptr, nullptr);
  pollfd q{accepted, POLLIN, 0};
  // A result of 0 means that a whole second passed with neither data nor an end of stream. A
  // closed connection would make the descriptor readable and give 1.
  EXPECT_EQ(::poll(&q, 1, 1000), 0) << "bytes got through a stall for good";
  // The relay is stopped while the connection is still open, which is what the "open at the end"
  // in the expected line is about. Its 5/0 counts "hello" although the target received none of it.
  relay.stop();
  const auto log = relay.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "#0 route 0: stall to_server at 0 for good [struck] (5/0 bytes, open at the end)");
  ::close(fd);
  ::close(accepted);
  ::close(server_fd);
}

TEST(FaultPlanTest, ASeedAlwaysGivesTheSamePlansAndSeedsCoverEveryKind) {
  std::set<FaultKind> kinds;
  std::set<Direction> directions;
  for (std::uint64_t seed = 0; seed < 500; ++seed) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Planning twice from the same arguments shows that no hidden state, such as a shared random
      // generator, leaks from one call into the next.
      const Fault a = plan_fault(seed, i, 2000), b = plan_fault(seed, i, 2000);
      EXPECT_EQ(describe(a), describe(b));
      EXPECT_EQ(a.corrupt_at, b.corrupt_at);
      EXPECT_LT(a.at_byte, 2000u);
      kinds.insert(a.kind);
      directions.insert(a.direction);
      if (a.kind == FaultKind::corrupt) {
        EXPECT_FALSE(a.corrupt_at.empty());
        EXPECT_GE(a.corrupt_at.front(), a.at_byte);
      }
    }
  }
  // All nine kinds and both directions have to turn up among the 500 times 3 plans, so a kind
  // added to the plans has to raise this number.
  EXPECT_EQ(kinds.size(), 9u);
  EXPECT_EQ(directions.size(), 2u);
  // Two connections are joined for each seed, because two seeds may well plan the same fault for a
  // single one.
  EXPECT_NE(describe(plan_fault(1, 0, 2000)) + describe(plan_fault(1, 1, 2000)),
            describe(plan_fault(2, 0, 2000)) + describe(plan_fault(2, 1, 2000)));
}

}  // namespace
}  // namespace vexa::faults
