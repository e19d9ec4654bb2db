// The web port's wire on a real loopback TCP connection whose buffers are kept small, so that
// responses do not fit at once: what waits must go out later, whole and in order, from memory
// and from memory files alike, and a peer that goes away ends the wire instead of the process.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "devserver/base/memory_file.hpp"
#include "devserver/base/socket_loop.hpp"
#include "devserver/http/descriptor_wire.hpp"

namespace devserver::test {
namespace {

using Clock = std::chrono::steady_clock;

/// A connected pair on 127.0.0.1: `server` for the wire, `client` read here (blocking reads
/// with a short timeout).
struct Pair {
  int server = -1, client = -1;
  Pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(listener, nullptr, nullptr);
    ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::close(listener);
    timeval t{0, 50'000};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~Pair() {
    if (client >= 0) ::close(client);
  }
};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

/// Reads from the client while the event loop runs, until `want` bytes or the peer's end.
std::string read_all(int fd, std::size_t want, bool until_end = false) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && (until_end || got.size() < want)) {
    QCoreApplication::processEvents();
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(DescriptorWire, WhatTheKernelDoesNotTakeAtOnceGoesOutLaterWholeAndInOrder) {
  Pair pair;
  SocketLoop loop;
  http::DescriptorWire wire(pair.server, loop);
  ASSERT_TRUE(wire.valid());
  int sent_calls = 0, ended = 0;
  wire.on_sent = [&] { ++sent_calls; };
  wire.on_ended = [&] { ++ended; };

  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(pattern(300'000, 1));
  const auto in_file = std::make_shared<const std::vector<std::uint8_t>>(pattern(300'000, 9));
  const auto file = MemoryFile::make(*in_file);
  ASSERT_TRUE(file);
  wire.send("HEAD-1\r\n", shared, nullptr);
  wire.send("HEAD-2\r\n", in_file, file);  // from the memory file
  wire.send("HEAD-3\r\n", nullptr, nullptr);
  EXPECT_GT(wire.unsent_bytes(), 500'000u);  // the small buffers took little

  std::string expected = "HEAD-1\r\n" + std::string(shared->begin(), shared->end()) + "HEAD-2\r\n" +
                         std::string(in_file->begin(), in_file->end()) + "HEAD-3\r\n";
  const std::string got = read_all(pair.client, expected.size());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(wire.unsent_bytes(), 0u);
  EXPECT_GT(sent_calls, 0);

  // Closing after a queued answer: the answer first, then the end.
  wire.send("LAST", shared, nullptr);
  wire.close_when_sent();
  const std::string last = read_all(pair.client, 0, true);
  EXPECT_EQ(last.size(), 4 + shared->size());
  EXPECT_EQ(ended, 1);
}

TEST(DescriptorWire, APeerGoneWithAnswersQueuedEndsTheWireNotTheProcess) {
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "memory file" : "memory");
    Pair pair;
    SocketLoop loop;
    http::DescriptorWire wire(pair.server, loop);
    int ended = 0;
    wire.on_ended = [&] { ++ended; };
    const auto body = std::make_shared<const std::vector<std::uint8_t>>(pattern(1'000'000, 3));
    const auto file = from_file ? MemoryFile::make(*body) : nullptr;
    wire.send("HEAD\r\n", body, file);
    ASSERT_GT(wire.unsent_bytes(), 0u);
    // Unread bytes in its buffer: the close is a reset.
    ::close(pair.client);
    pair.client = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (ended == 0 && Clock::now() < deadline) QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(wire.unsent_bytes(), 0u);
  }
}

TEST(DescriptorWire, ReadingPausesWhileItsBufferIsFullAndLosesNothing) {
  Pair pair;
  SocketLoop loop;
  http::DescriptorWire wire(pair.server, loop);
  const std::vector<std::uint8_t> sent = pattern(400'000, 5);
  std::size_t written = 0;
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The peer writes as the kernel takes it; the wire's owner reads only now and then.
  ::fcntl(pair.client, F_SETFL, O_NONBLOCK);
  while (got.size() < sent.size() && Clock::now() < deadline) {
    if (written < sent.size()) {
      const ssize_t n = ::send(pair.client, sent.data() + written, sent.size() - written, 0);
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    std::string chunk;
    wire.read(chunk, 1 << 20);
    EXPECT_LE(chunk.size(), 64u * 1024);  // what may wait unread
    got += chunk;
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == std::string(sent.begin(), sent.end()));
}

}  // namespace
}  // namespace devserver::test
