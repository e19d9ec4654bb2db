/*
 * Joins a ClientSession and a ServerSession by copying each one's output into the other's
 * receive(), without sockets. SessionPair::pump() does the copying and collects the events in one
 * list per side, from which take() pulls out a single type. connect_and_create() builds on both to
 * reach a connected session with a stream.
 */
#pragma once
// In-memory wiring of client and server sessions for tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rtmp/client_session.hpp"
#include "rtmp/server_session.hpp"
#include "test_util.hpp"

namespace rtmp::test {

/// Moves bytes between sessions until both are quiet, `step` bytes per receive() call.
inline void shuttle(Session& from, Session& to, std::size_t step) {
  // One pass in one direction. Whatever `to` writes in reply stays in its output until it is
  // shuttled back. `step` must be above zero or the loop never advances.
  const Bytes out = from.take_output();
  for (std::size_t pos = 0; pos < out.size(); pos += step) {
    to.receive(std::span(out.data() + pos, std::min(step, out.size() - pos)));
  }
}

template <class T>
std::vector<T> take(std::vector<Event>& events) {
  std::vector<T> out;
  // Other events keep their place and order. erase() already returns the next iterator, so only
  // the other branch advances.
  for (auto it = events.begin(); it != events.end();) {
    if (auto* e = std::get_if<T>(&*it)) {
      out.push_back(std::move(*e));
      it = events.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

inline ClientConfig client_config(HandshakeKind kind = HandshakeKind::digest) {
  ClientConfig c;
  c.handshake = kind;
  c.random = TestRandom{11};
  c.client_methods = {"callSuccess"};
  return c;
}

inline ServerConfig server_config() {
  ServerConfig c;
  c.random = TestRandom{12};
  return c;
}

/// One client connected to one server session.
struct SessionPair {
  explicit SessionPair(ClientConfig cc = client_config(), ServerConfig sc = server_config(),
                       std::size_t step = 1 << 20)
      : client(std::move(cc)), server(std::move(sc)), step(step) {
    // Queues C0+C1, so the first pump() has something to carry.
    client.start();
  }

  void pump() {
    // The cap stops two sides that keep answering each other. Events are collected below even when
    // no bytes moved.
    for (int i = 0; i < 64 && (client.has_output() || server.has_output()); ++i) {
      shuttle(client, server, step);
      shuttle(server, client, step);
    }
    while (auto e = client.poll_event()) client_events.push_back(std::move(*e));
    while (auto e = server.poll_event()) server_events.push_back(std::move(*e));
  }

  /// Handshake + connect (accepted) + createStream; returns the stream id.
  std::uint32_t connect_and_create(std::vector<amf::Value> args = {}) {
    ConnectOptions o;
    o.app = "live";
    o.tc_url = "rtmp://127.0.0.1/live";
    o.args = std::move(args);
    EXPECT_FALSE(client.connect(o));
    pump();
    EXPECT_EQ(take<ConnectRequestEvent>(server_events).size(), 1u);
    EXPECT_FALSE(server.accept_connect());
    pump();
    const double txn = client.create_stream();
    pump();
    auto created = take<StreamCreatedEvent>(client_events);
    EXPECT_EQ(created.size(), 1u);
    // Start each test's own checks from empty event lists.
    client_events.clear();
    server_events.clear();
    // EXPECT does not end the function, so 0 tells the caller that no stream was created.
    if (created.empty()) return 0;
    EXPECT_EQ(created[0].transaction_id, txn);
    return created[0].stream_id;
  }

  ClientSession client;
  ServerSession server;
  std::size_t step;
  std::vector<Event> client_events;
  std::vector<Event> server_events;
};

}  // namespace rtmp::test
