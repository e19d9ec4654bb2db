/*
 * Turns one byte string into a run of several client connections against a fresh media server, and
 * aborts when a queue limit or the final client count does not hold. join_connections writes the
 * format that media_server reads back: connections split by a mark, each a row of length-prefixed
 * reads. media_server cuts the input, adds one client per part with a sink that never drains, lets
 * the parts take turns, then closes what is still open. Config, accounts and session secret are
 * fixed, so an input meets the same setup on each run.
 */
#include "media_server_fuzz_entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devserver/base/event_log.hpp"
#include "devserver/media/media_access.hpp"
#include "devserver/media/media_server.hpp"

namespace devserver::fuzz {
namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

/// A peer that reads nothing: what the server queues for it only grows.
struct Sink final : media::Transport {
  std::size_t queued = 0;
  bool closed = false;
  void write(std::vector<std::uint8_t>& bytes) override {
    queued += bytes.size();
    bytes.clear();
  }
  void write_shared(const media::SharedBytes& bytes) override { queued += bytes.size(); }
  std::size_t queued_bytes() const override { return queued; }
  void close() override { closed = true; }
};

Config fuzz_config() {
  Config c;
  c.monitor_key = "FuzzMonitorKey000001";
  c.applications.push_back(Application{.publish = "live_receiver"});
  c.limits.rtmp_max_message_bytes = 256 * 1024;
  c.limits.player_queue_bytes = 256 * 1024;
  c.limits.client_queue_close_bytes = 1024 * 1024;
  c.limits.shared_object_max_bytes = 256 * 1024;
  c.limits.shared_object_max_bytes_per_connection = 128 * 1024;
  Account field;
  field.user = "field";
  field.password = "field-password";
  field.account_key = "FieldAccountKey1";
  field.titles = {Title{.l_title = "現場カメラ",
                        .s_name = "field_camera",
                        .stream_key = std::string(field_stream_key)}};
  Account instructor = field;
  instructor.user = "instructor";
  instructor.account_key = "InstructorKey1";
  instructor.titles = {Title{.l_title = "指導者カメラ", .s_name = "instructor_camera"}};
  c.accounts = {field, instructor};
  return c;
}

/// The connections' bytes: the input cut at each mark, at most eight.
std::vector<Input> connections(Input data) {
  std::vector<Input> out;
  const auto* mark = reinterpret_cast<const std::uint8_t*>(connection_mark.data());
  // Stops after seven marks, so the eighth part keeps later marks as plain bytes. Input without a
  // mark is one connection, and two marks in a row give an empty one.
  while (out.size() < 7) {
    const auto at = std::search(data.begin(), data.end(), mark, mark + connection_mark.size());
    if (at == data.end()) break;
    out.push_back(data.first(static_cast<std::size_t>(at - data.begin())));
    data = data.subspan(static_cast<std::size_t>(at - data.begin()) + connection_mark.size());
  }
  out.push_back(data);
  return out;
}

}  // namespace

std::vector<std::uint8_t> join_connections(const std::vector<Script>& each) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < each.size(); ++i) {
    if (i > 0) out.insert(out.end(), connection_mark.begin(), connection_mark.end());
    for (const auto& piece : each[i]) {
      // The length field holds at most 65535, so a longer piece becomes several reads: 70000 bytes
      // give 65535 and 4465. An empty piece writes nothing.
      for (std::size_t at = 0; at < piece.size(); at += 0xFFFF) {
        const std::size_t n = std::min<std::size_t>(0xFFFF, piece.size() - at);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(at),
                   piece.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
    }
  }
  return out;
}

int media_server(Input data) {
  const Config config = fuzz_config();
  EventLog log([](std::string_view) {});
  media::SignInSessions sessions;
  sessions.open("field", std::string(field_secret));
  auto server = std::make_unique<media::MediaServer>(config, log, sessions);

  struct Connection {
    Input rest;
    Sink sink;
    media::ClientId id = 0;
  };
  // Each connection has its own allocation, so the sink the server was given stays at its address
  // while the vector grows.
  std::vector<std::unique_ptr<Connection>> all;
  for (Input bytes : connections(data)) {
    auto c = std::make_unique<Connection>();
    c->rest = bytes;
    c->id = server->add_client(c->sink, media::Carrier::tcp, "127.0.0.1:1935");
    all.push_back(std::move(c));
  }
  // The connections take turns, one read each: a length of two bytes, then as many bytes.
  for (bool more = true; more;) {
    more = false;
    for (auto& c : all) {
      if (c->rest.empty() || c->sink.closed) continue;
      // A declared length is cut to what is left: 00 05 41 42 gives a read of 2 bytes. A single
      // last byte has no room for a length and is sent as it is. A length of 0 still uses up two
      // bytes, so the loop ends.
      std::size_t n = c->rest.size();
      if (n >= 2) {
        n = std::min<std::size_t>(std::size_t{c->rest[0]} << 8 | c->rest[1], n - 2);
        c->rest = c->rest.subspan(2);
      }
      const Input piece = c->rest.first(n);
      c->rest = c->rest.subspan(n);
      server->receive(c->id, piece);
      more = more || !c->rest.empty();
      // Every sink is checked, not just the sender's, because one client's bytes can make the
      // server queue data for others.
      for (const auto& other : all) {
        if (!other->sink.closed && other->sink.queued >= config.limits.client_queue_close_bytes)
          broken("a connection past the close limit is left open");
      }
    }
  }
  // Connections the server closed itself are skipped, yet must be gone from the count below as
  // well.
  for (auto& c : all) {
    if (!c->sink.closed) server->transport_closed(c->id);
  }
  if (server->client_count() != 0) broken("a closed connection is still counted");
  return 0;
}

}  // namespace devserver::fuzz
