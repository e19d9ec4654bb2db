// A bounded load on an RTMP server: N publishers send numbered synthetic frames, M players
// (spread over the streams) count what arrives. Reports lost frames, the server's CPU time
// per delivered MB and its memory over the run. Works against any RTMP server.
//
//   devserver_load --port P --publish-app A --play-app B --publishers 20 --players 200
//                  --seconds 60 [--pid PID]... [--label NAME] [--publish-key K] [--play-key K]
//
// Keys go in the stream names' query ("load0?key=K"), as a server that checks them expects.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rtmp/client_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// What the command line sets. With pids left empty, sample() adds nothing up, so the CPU and
// memory figures print as zero. An empty key leaves the query out of the stream name. There is no
// host setting, because open_socket() connects to loopback.
struct Options {
  int port = 1935;
  std::string publish_app = "live_receiver";
  std::string play_app = "live_receiver";
  int publishers = 20;
  int players = 200;
  int seconds = 60;
  std::vector<int> pids;
  std::string label = "server";
  std::string publish_key;
  std::string play_key;
};

constexpr int video_interval_ms = 40;  // 25 fps
constexpr int audio_interval_ms = 23;
constexpr std::size_t video_bytes = 2500;  // about 500 kbit/s per stream
constexpr std::size_t audio_bytes = 200;
// At 40 ms per frame this makes one key frame a second.
constexpr int key_every = 25;
// Bytes a publisher may have waiting before it skips frames. A stream makes about 71 kB/s (2500
// bytes per 40 ms plus 200 per 23 ms), so 1 MiB is roughly 15 s of backlog.
constexpr std::size_t max_unsent = 1 << 20;

enum class Role { publisher, player };

// One connection in either role. role and index must be set before start(), which picks the app
// and key by role; index later gives the stream name.
struct Conn {
  Role role = Role::publisher;
  std::string key;  // given in the stream name's query
  int index = 0;    // publisher index, or the index of the publisher a player follows
  int fd = -1;
  std::unique_ptr<rtmp::ClientSession> session;
  Bytes unsent;
  std::uint32_t stream_id = 0;
  // Set by the server's start status and not cleared if the connection breaks later, so code that
  // needs a live connection checks failed as well.
  bool ready = false;  // publishing or playing
  bool failed = false;
  // publisher
  std::uint32_t video_seq = 0, audio_seq = 0;
  Clock::time_point next_video, next_audio, start;
  std::uint64_t frames_skipped = 0;
  // player
  bool seen_first = false;
  // Sequence numbers read out of the frames. first_video is where this player joined, and the
  // expected count at the end starts from it.
  std::uint32_t first_video = 0, last_video = 0;
  std::uint64_t video_received = 0, audio_received = 0, bytes_received = 0, gaps = 0;
};

int open_socket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is still blocking here, so success or refusal is known at once. It turns
  // non-blocking only afterwards, which the send and receive loops rely on to stop at EAGAIN.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Writes v big-endian, so 0x0102 becomes 00 00 01 02. The caller makes sure that four bytes exist
// from at onwards.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// The inverse of put_u32(). It checks no bounds either; handle_events() tests the payload size
// first.
std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Moves the session's output into unsent and writes until the socket would block. The remainder
// stays in unsent, and pump() then asks poll for writability.
void flush(Conn& c) {
  if (c.fd < 0) return;
  if (c.session->has_output()) {
    Bytes out = c.session->take_output();
    // New output goes behind bytes still waiting; any other order would corrupt the RTMP byte
    // stream.
    c.unsent.insert(c.unsent.end(), out.begin(), out.end());
  }
  while (!c.unsent.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE would
    // end the whole load run.
    const ssize_t n = ::send(c.fd, c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      c.failed = true;
      return;
    }
    // send() may take only part of the data, so just the n accepted bytes are dropped.
    c.unsent.erase(c.unsent.begin(), c.unsent.begin() + n);
  }
}

// Opens the connection and queues the first requests without waiting for an answer. The remaining
// steps run in handle_events() as replies come in through pump().
void start(Conn& c, const Options& o) {
  rtmp::ClientConfig cc;
  cc.handshake = rtmp::HandshakeKind::plain;
  c.session = std::make_unique<rtmp::ClientSession>(cc);
  c.fd = open_socket(o.port);
  if (c.fd < 0) {
    c.failed = true;
    return;
  }
  c.session->start();
  rtmp::ConnectOptions co;
  co.app = c.role == Role::publisher ? o.publish_app : o.play_app;
  c.key = c.role == Role::publisher ? o.publish_key : o.play_key;
  co.tc_url = fmt::format("rtmp://127.0.0.1:{}/{}", o.port, co.app);
  c.session->connect(co);
  flush(c);
}

// Index 3 with key "K" gives "load3?key=K", and without a key "load3". Publisher and player must
// build the same name before the query to meet on one stream.
std::string stream_name(int index, const std::string& key = {}) {
  return key.empty() ? fmt::format("load{}", index) : fmt::format("load{}?key={}", index, key);
}

// Drives the connection forward by replies: connect success asks for a stream, the created stream
// is published or played, and the start status makes it ready. Requests made here only go out with
// the flush() that follows in pump().
void handle_events(Conn& c) {
  while (auto e = c.session->poll_event()) {
    if (auto* s = std::get_if<rtmp::StatusEvent>(&*e)) {
      if (s->code == "NetConnection.Connect.Success") {
        c.session->create_stream();
      } else if (s->code == "NetStream.Publish.Start" || s->code == "NetStream.Play.Start") {
        c.ready = true;
        c.start = Clock::now();
        // The schedule starts at readiness, so time spent connecting doesn't turn into a burst of
        // overdue frames.
        c.next_video = c.next_audio = c.start;
      } else if (s->level == "error" || s->code == "NetConnection.Connect.Closed") {
        c.failed = true;
      }
    } else if (auto* created = std::get_if<rtmp::StreamCreatedEvent>(&*e)) {
      c.stream_id = created->stream_id;
      if (c.role == Role::publisher) {
        c.session->publish(c.stream_id, stream_name(c.index, c.key));
      } else {
        c.session->play(c.stream_id, stream_name(c.index, c.key), -1000);
      }
    } else if (auto* m = std::get_if<rtmp::MediaEvent>(&*e)) {
      if (c.role != Role::player) continue;
      c.bytes_received += m->payload.size();
      // Nine bytes are the 5-byte video tag header plus the 4-byte number. A second byte of 1
      // marks a frame; the codec header sent first has 0 there and carries no number.
      if (m->type == rtmp::MessageType::video && m->payload.size() >= 9 && m->payload[1] == 1) {
        const std::uint32_t seq = get_u32(m->payload, 5);
        if (!c.seen_first) {
          c.seen_first = true;
          c.first_video = seq;
        } else if (seq != c.last_video + 1) {
          // Going from 10 to 14 adds 3 missing frames. A repeated or older number counts as one
          // gap, which also avoids unsigned wraparound in the subtraction.
          c.gaps += seq > c.last_video ? seq - c.last_video - 1 : 1;
        }
        c.last_video = seq;
        ++c.video_received;
      } else if (m->type == rtmp::MessageType::audio) {
        ++c.audio_received;
      }
    }
  }
}

// Sends everything due by now. The due times advance by fixed steps and not from now, so a call
// 100 ms late sends the frames for 0, 40 and 80 ms and the average rate holds.
void publish_due(Conn& c, Clock::time_point now, bool sending) {
  if (!c.ready || c.role != Role::publisher || !sending) return;
  while (now >= c.next_video) {
    // Derived from the sequence number, so frame 25 is stamped 1000 ms however late it is sent.
    const std::uint32_t ts = static_cast<std::uint32_t>(c.video_seq) * video_interval_ms;
    if (c.unsent.size() > max_unsent) {
      // A skipped frame still uses up its number below, so players see it as a gap and it counts
      // as expected. The separate counter lets the report show how many the sender itself left
      // out.
      ++c.frames_skipped;
    } else {
      if (c.video_seq == 0) {
        // The AVC decoder configuration, which has to precede the first frame of the stream.
        const Bytes header = {0x17, 0x00, 0,    0,    0,    0x01, 0x42, 0xC0, 0x1E, 0xFF,
                              0xE1, 0x00, 0x02, 0x67, 0x42, 0x01, 0x00, 0x02, 0x68, 0xCE};
        c.session->send_video(c.stream_id, 0, header);
      }
      Bytes frame(video_bytes, 0x5A);
      // FLV tag byte: 0x17 is an AVC key frame, 0x27 an inter frame. Frames 0, 25, 50 and so on
      // are key frames.
      frame[0] = c.video_seq % key_every == 0 ? 0x17 : 0x27;
      frame[1] = 0x01;
      frame[2] = frame[3] = frame[4] = 0;
      // Placed right after the 5-byte tag header, where handle_events() reads it back.
      put_u32(frame, 5, c.video_seq);
      c.session->send_video(c.stream_id, ts, frame);
    }
    ++c.video_seq;
    c.next_video += std::chrono::milliseconds(video_interval_ms);
  }
  while (now >= c.next_audio) {
    const std::uint32_t ts = static_cast<std::uint32_t>(c.audio_seq) * audio_interval_ms;
    // Audio obeys the same backlog limit, but what is dropped here is not counted.
    if (c.unsent.size() <= max_unsent) {
      Bytes frame(audio_bytes, 0x21);
      // 0xAF marks AAC, and the 0x01 after it a raw frame rather than a codec header.
      frame[0] = 0xAF;
      frame[1] = 0x01;
      c.session->send_audio(c.stream_id, ts, frame);
    }
    ++c.audio_seq;
    c.next_audio += std::chrono::milliseconds(audio_interval_ms);
  }
}

// Sums over all given processes. CPU times run from each process's start, so only the difference
// of two samples says anything about the load.
struct ProcSample {
  double cpu_s = 0;
  double system_s = 0;  // of cpu_s, in the kernel
  long rss_kb = 0;
};

ProcSample sample(const std::vector<int>& pids) {
  ProcSample s;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (int pid : pids) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. A process whose file can't be read gives empty text and is
    // passed over.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the parenthesis and the space, so the state (field 3) lands at index 0 and field n at
    // n - 3: utime 14 is fields[11], stime 15 is fields[12].
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: state is field 3, utime 14 and stime 15 (1-based in proc(5)).
    if (fields.size() > 13) {
      s.cpu_s += (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
      s.system_s += std::stod(fields[12]) / ticks;
    }
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) s.rss_kb += std::stol(line.substr(6));
    }
  }
  return s;
}

// Reads strict flag and value pairs; a flag without a value or an unknown flag gives nullopt, and
// main() prints the usage. --pid may be repeated, while for other flags the last value wins.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string v = argv[++i];
    if (a == "--port")
      o.port = std::stoi(v);
    else if (a == "--publish-app")
      o.publish_app = v;
    else if (a == "--play-app")
      o.play_app = v;
    else if (a == "--publish-key")
      o.publish_key = v;
    else if (a == "--play-key")
      o.play_key = v;
    else if (a == "--publishers")
      o.publishers = std::stoi(v);
    else if (a == "--players")
      o.players = std::stoi(v);
    else if (a == "--seconds")
      o.seconds = std::stoi(v);
    else if (a == "--pid")
      o.pids.push_back(std::stoi(v));
    else if (a == "--label")
      o.label = v;
    else
      return std::nullopt;
  }
  // At least one publisher is needed because players are assigned by j % publishers.
  if (o.publishers < 1 || o.players < 0 || o.seconds < 1 || o.seconds > 3600) return std::nullopt;
  return o;
}

// One round of network work over the live connections: wait, read, react, write. It sends no media
// of its own; publish_due() queues that between rounds.
void pump(std::vector<Conn>& conns, int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<Conn*> owners;
  for (Conn& c : conns) {
    if (c.fd < 0 || c.failed) continue;
    // POLLOUT is requested only with bytes waiting. An idle socket is nearly always writable, so
    // asking each time would make poll return at once and spin. owners runs parallel to fds
    // because skipped connections would shift the indexes.
    fds.push_back(pollfd{c.fd, static_cast<short>(POLLIN | (c.unsent.empty() ? 0 : POLLOUT)), 0});
    owners.push_back(&c);
  }
  ::poll(fds.data(), fds.size(), timeout_ms);
  std::uint8_t buffer[65536];
  for (std::size_t i = 0; i < fds.size(); ++i) {
    Conn& c = *owners[i];
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      // At most 16 reads of 64 KiB, 1 MiB per connection and round, so a busy stream can't hold up
      // the others. Anything left is reported by the next poll.
      for (int rounds = 0; rounds < 16; ++rounds) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          c.session->receive(std::span(buffer, static_cast<std::size_t>(n)));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.failed = true;
        break;
      }
      handle_events(c);
    }
    // Runs even when poll reported nothing for this socket: frames from publish_due() are still
    // inside the session, not in unsent, so POLLOUT was not requested for them.
    flush(c);
  }
}

/// Pumps and keeps the publishers sending until `done()` or `limit` has passed.
template <typename Done>
void pump_until(std::vector<Conn>& conns, std::chrono::seconds limit, int timeout_ms, Done done) {
  // Running out of time is not reported; callers carry on, and connections that didn't make it
  // show in the final counts.
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    pump(conns, timeout_ms);
    for (auto& c : conns) publish_due(c, Clock::now(), true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: devserver_load --port P [--publish-app A] [--play-app B] [--publishers N] "
                 "[--players M] [--seconds S] [--pid PID]... [--label NAME]\n");
    return 2;
  }
  const Options o = *parsed;
  // Publishers fill the first slots and players follow, so a player's index is also its
  // publisher's position here.
  std::vector<Conn> conns(static_cast<std::size_t>(o.publishers + o.players));
  for (int i = 0; i < o.publishers; ++i) {
    conns[static_cast<std::size_t>(i)].role = Role::publisher;
    conns[static_cast<std::size_t>(i)].index = i;
    start(conns[static_cast<std::size_t>(i)], o);
  }
  // Publishers first, so that every player finds its stream.
  pump_until(conns, std::chrono::seconds(20), 20, [&] {
    for (int i = 0; i < o.publishers; ++i) {
      // A failed publisher never becomes ready, so this wait then lasts its full 20 s.
      if (!conns[static_cast<std::size_t>(i)].ready) return false;
    }
    return true;
  });
  // The server with its streams published and no player yet: what players add is on top.
  // Sampled after a few key frames, once what a server keeps per stream (a picture group for
  // late viewers) has filled: that is the streams' and not the players'.
  constexpr auto streams_settle = std::chrono::seconds(3);
  const auto settled = Clock::now() + streams_settle;
  pump_until(conns, streams_settle + std::chrono::seconds(1), 20,
             [&] { return Clock::now() >= settled; });
  const long idle_rss_kb = sample(o.pids).rss_kb;
  // A few players at a time: a server may refuse more half-open handshakes from one address
  // (the devserver takes 64 by default), as it should.
  constexpr int players_at_once = 32;
  for (int j = 0; j < o.players; ++j) {
    Conn& c = conns[static_cast<std::size_t>(o.publishers + j)];
    c.role = Role::player;
    // Spreads players evenly: with 20 publishers, player 23 follows load3.
    c.index = j % o.publishers;
    start(c, o);
    // Waits after each full batch and after the last player. 200 players make six batches of 32
    // and one of 8.
    if ((j + 1) % players_at_once != 0 && j + 1 != o.players) continue;
    pump_until(conns, std::chrono::seconds(10), 5, [&] {
      for (int k = 0; k <= j; ++k) {
        const Conn& p = conns[static_cast<std::size_t>(o.publishers + k)];
        // A failed player counts as settled, so it doesn't hold up the next batch.
        if (!p.ready && !p.failed) return false;
      }
      return true;
    });
  }
  // The window opens once every player has its first picture: a server that starts players
  // at a key frame (as a decoder needs) and one that sends from any frame then both deliver
  // the steady stream. CPU and bytes cover the same window.
  pump_until(conns, std::chrono::seconds(10), 5, [&] {
    for (int j = 0; j < o.players; ++j) {
      const Conn& p = conns[static_cast<std::size_t>(o.publishers + j)];
      if (!p.failed && !p.seen_first) return false;
    }
    return true;
  });
  const ProcSample before = sample(o.pids);
  // Only bytes and CPU are limited to the window. The frame counts run from each player's first
  // frame.
  std::uint64_t bytes_before = 0;  // left out: what came before the window
  for (const Conn& c : conns) bytes_before += c.bytes_received;
  std::vector<long> rss_samples = {before.rss_kb};
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::seconds(o.seconds);
  auto next_sample = begin + std::chrono::seconds(5);
  while (Clock::now() < end) {
    pump(conns, 5);
    const auto now = Clock::now();
    for (auto& c : conns) publish_due(c, now, true);
    if (now >= next_sample) {
      rss_samples.push_back(sample(o.pids).rss_kb);
      next_sample += std::chrono::seconds(5);
    }
  }
  // Stop sending and let what is in flight arrive.
  const auto drain = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < drain) pump(conns, 20);
  // Taken after the drain, so the CPU spent on the last deliveries is counted along with their
  // bytes.
  const ProcSample after = sample(o.pids);
  rss_samples.push_back(after.rss_kb);

  std::uint64_t expected = 0, received = 0, gaps = 0, bytes = 0, skipped = 0;
  int failed = 0, ready_players = 0;
  for (const Conn& c : conns) {
    if (c.failed) ++failed;
    if (c.role == Role::publisher) {
      skipped += c.frames_skipped;
      continue;
    }
    if (!c.ready) continue;
    ++ready_players;
    const Conn& pub = conns[static_cast<std::size_t>(c.index)];
    // video_seq is the next number to be sent. A player that joined at frame 50 of a stream now at
    // 1550 should have frames 50 to 1549, which is 1500. A player that saw no frame adds nothing.
    if (c.seen_first) expected += pub.video_seq - c.first_video;
    received += c.video_received;
    gaps += c.gaps;
    bytes += c.bytes_received;
  }
  const double mb = static_cast<double>(bytes - bytes_before) / 1e6;
  const double cpu = after.cpu_s - before.cpu_s;
  long rss_max = 0;
  for (long r : rss_samples) rss_max = std::max(rss_max, r);
  std::printf("%s: publishers=%d players=%d/%d seconds=%d failed_connections=%d\n", o.label.c_str(),
              o.publishers, ready_players, o.players, o.seconds, failed);
  std::printf(
      "%s: video frames expected=%llu received=%llu lost=%lld gaps=%llu publisher_skipped=%llu\n",
      o.label.c_str(), static_cast<unsigned long long>(expected),
      static_cast<unsigned long long>(received),
      static_cast<long long>(expected) - static_cast<long long>(received),
      static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(skipped));
  // For example, 3 s of CPU for 1500 MB is 2 ms per MB. With nothing delivered it prints 0 instead
  // of dividing by zero.
  std::printf("%s: delivered_MB=%.1f server_cpu_s=%.2f cpu_ms_per_MB=%.3f\n", o.label.c_str(), mb,
              cpu, mb > 0 ? cpu * 1000.0 / mb : 0.0);
  const double system = after.system_s - before.system_s;
  std::printf("%s: server_user_s=%.2f server_system_s=%.2f\n", o.label.c_str(), cpu - system,
              system);
  std::printf("%s: rss_kb first=%ld last=%ld max=%ld samples=", o.label.c_str(),
              rss_samples.front(), rss_samples.back(), rss_max);
  for (long r : rss_samples) std::printf("%ld ", r);
  std::printf("\n");
  // Uses the peak, not the last sample: a peak of 60000 kB over 20000 kB idle with 200 players is
  // 200 kB each.
  std::printf("%s: rss_kb_without_players=%ld rss_kb_per_player=%.1f\n", o.label.c_str(),
              idle_rss_kb,
              o.players > 0 ? static_cast<double>(rss_max - idle_rss_kb) / o.players : 0.0);
  // Success means that no connection failed and every player started. Lost frames are only
  // reported and don't change the exit code.
  return failed == 0 && ready_players == o.players ? 0 : 1;
}
