// Writes the seed corpus of the media server's fuzz target:
// media_server_make_seeds <corpus-dir>. Each seed is the client bytes of scripted
// connections recorded against the media server itself, then committed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devserver/base/event_log.hpp"
#include "devserver/media/media_server.hpp"
#include "media_server_fuzz_entries.hpp"
#include "rtmp/client_session.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using rtmp::amf::Value;

namespace {

/// Bytes the server queued for the client, handed back as they come.
struct Loop final : devserver::media::Transport {
  Bytes to_client;
  void write(std::vector<std::uint8_t>& bytes) override {
    // Takes the bytes by copying them and emptying the caller's vector; write_shared gets a const
    // buffer, so it only copies.
    to_client.insert(to_client.end(), bytes.begin(), bytes.end());
    bytes.clear();
  }
  void write_shared(const devserver::media::SharedBytes& bytes) override {
    to_client.insert(to_client.end(), bytes.bytes().begin(), bytes.bytes().end());
  }
  // Reports an empty queue at all times, so the server sees no backlog for a recorded client even
  // while replies wait in to_client.
  std::size_t queued_bytes() const override { return 0; }
  void close() override {}
};

/// One scripted client against the server; records what it sends.
struct Recorder {
  // The session needs its config at construction, so a lambda builds it in the initializer list.
  // The body registers the client before pumping, because pump hands bytes to the server under id.
  Recorder(devserver::media::MediaServer& server, rtmp::HandshakeKind kind)
      : server(server), session([kind] {
          rtmp::ClientConfig c;
          c.handshake = kind;
          c.client_methods = {"callSuccess"};
          return c;
        }()) {
    id = server.add_client(loop, devserver::media::Carrier::tcp, "127.0.0.1:1935");
    session.start();
    pump();
  }
  // Carries bytes both ways until neither side has any, at most 16 rounds. The client's output
  // goes first and is kept as one entry of sent; the server's replies land in loop and are fed
  // back, which may give the client more to send in the next round. A call can thus record no read
  // or several.
  void pump() {
    for (int round = 0; round < 16; ++round) {
      bool moved = false;
      if (session.has_output()) {
        const Bytes out = session.take_output();
        sent.push_back(out);
        server.receive(id, out);
        moved = true;
      }
      if (!loop.to_client.empty()) {
        Bytes in;
        // Swapped out before the session reads it, so to_client starts empty for the replies of
        // the next round.
        in.swap(loop.to_client);
        session.receive(in);
        while (auto e = session.poll_event()) {
          // The stream id comes only with this event; until then stream is 0.
          if (auto* s = std::get_if<rtmp::StreamCreatedEvent>(&*e)) stream = s->stream_id;
        }
        moved = true;
      }
      if (!moved) return;
    }
  }
  // Connects to the application and then asks for a stream, with a pump between so the connect's
  // answer is handled first. Run it before publish or play, which take stream.
  void connect(const std::string& app, std::vector<Value> args = {}) {
    rtmp::ConnectOptions o;
    o.app = app;
    o.tc_url = "rtmp://127.0.0.1/" + app;
    o.args = std::move(args);
    (void)session.connect(o);
    pump();
    session.create_stream();
    pump();
  }

  // Held by reference: the server must outlive the recorder, as the declaration order in main
  // ensures.
  devserver::media::MediaServer& server;
  rtmp::ClientSession session;
  Loop loop;
  devserver::media::ClientId id = 0;
  std::uint32_t stream = 0;
  devserver::fuzz::Script sent;  // one read of the server per pump
};

rtmp::so::Event event(rtmp::so::EventType type, std::string name = {}, Value value = {}) {
  rtmp::so::Event e;
  e.type = type;
  e.name = std::move(name);
  e.value = std::move(value);
  return e;
}

void write(const fs::path& dir, const std::string& name, const Bytes& data) {
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: media_server_make_seeds <corpus-dir>\n");
    return 2;
  }
  // The folder carries the target's name from the targets table, since the replay test looks for
  // the files under that name.
  const fs::path dir = fs::path(argv[1]) / "media_server";
  fs::create_directories(dir);

  // The monitor key, application, title name and stream key repeat what fuzz_config sets, so the
  // keys and names in the recorded bytes meet the same settings when the fuzz target replays them.
  devserver::Config config;
  config.monitor_key = "FuzzMonitorKey000001";
  config.applications.push_back(devserver::Application{.publish = "live_receiver"});
  devserver::Account field;
  field.user = "field";
  field.titles = {devserver::Title{.l_title = "field",
                                   .s_name = "field_camera",
                                   .stream_key = std::string(devserver::fuzz::field_stream_key)}};
  config.accounts = {field};
  devserver::EventLog log([](std::string_view) {});
  devserver::media::SignInSessions sessions;
  // A fixed secret makes the application name in the recorded bytes match the session that the
  // fuzz target opens with the same secret.
  const std::string secret = sessions.open("field", std::string(devserver::fuzz::field_secret));
  devserver::media::MediaServer server(config, log, sessions);
  const std::string signed_in = devserver::media::session_application(secret, "live_receiver");

  // The signed-in field user: its tag, its title, the remote-assist objects, and messages
  // at the budgets: many joins, many changes, a send naming another sender.
  Recorder own(server, rtmp::HandshakeKind::digest);
  own.connect(signed_in, {Value("field_ch01")});
  (void)own.session.publish(own.stream, "field_camera");
  own.pump();
  for (const char* o : {"test_so", "pointer", "field_camera"}) own.session.join_shared_object(o);
  own.pump();
  own.session.set_shared_slot("pointer", "field_ch01;instructor_camera", Value("10,20"));
  own.session.set_shared_slot("field_camera", "1", Value(std::string(2000, '7')));
  const Value msg[] = {Value("instructor_ch01"), Value("hello"), Value("field_ch01")};
  own.session.send_shared_message("test_so", "remote_msg", msg);
  (void)own.session.send_shared_events(
      "field_camera", std::vector<rtmp::so::Event>(80, event(rtmp::so::EventType::use)));
  std::vector<rtmp::so::Event> changes;
  for (int i = 0; i < 40; ++i)
    changes.push_back(event(rtmp::so::EventType::request_change, "field_ch01;s" + std::to_string(i),
                            Value(std::to_string(i))));
  (void)own.session.send_shared_events("pointer", changes);
  own.pump();

  // A keyed third-party publisher, a keyed player, and refused ones.
  Recorder keyed(server, rtmp::HandshakeKind::plain);
  keyed.connect("live_receiver");
  (void)keyed.session.publish(
      keyed.stream, "field_camera_flv?key=" + std::string(devserver::fuzz::field_stream_key));
  keyed.pump();
  Recorder player(server, rtmp::HandshakeKind::plain);
  player.connect("live_zadmin");
  (void)player.session.play(player.stream, "field_camera");
  // Pumped here so the keyless request is a read of its own, before the same title is asked for
  // with the monitor key.
  player.pump();
  (void)player.session.play(player.stream, "field_camera?key=FuzzMonitorKey000001");
  player.pump();
  player.session.join_shared_object("test_so");
  player.pump();
  Recorder forged(server, rtmp::HandshakeKind::plain);
  // The part before the dash is as long as the opened session's secret, 32 characters, but no
  // session was opened with it.
  forged.connect("0123456789abcdefABCDEF0123456789-live_receiver", {Value("field_ch01")});
  Recorder claimant(server, rtmp::HandshakeKind::plain);
  claimant.connect("live_receiver", {Value("field_ch01")});

  // Written last, when each recorder's sent is complete. The recorders ran one after another; in
  // the joined seeds the fuzz target interleaves them, one read each in turn.
  write(dir, "signed_in_field", devserver::fuzz::join_connections({own.sent}));
  write(dir, "keyed_publisher", devserver::fuzz::join_connections({keyed.sent}));
  write(dir, "players_and_claims",
        devserver::fuzz::join_connections({player.sent, forged.sent, claimant.sent}));
  write(dir, "all_together",
        devserver::fuzz::join_connections(
            {own.sent, keyed.sent, player.sent, forged.sent, claimant.sent}));
  std::printf("seeds written to %s\n", dir.string().c_str());
  return 0;
}
