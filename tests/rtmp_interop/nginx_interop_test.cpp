// The client against peers nobody here wrote: nginx-rtmp as the server, ffmpeg as the other
// publisher and ffprobe as the reader.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver/tls/tls_identity.hpp"
#include "platform/qt/rtmp/flv_reader.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/fake_devices.hpp"
#include "tests/rtmp_interop/third_party.hpp"
#include "tests/support/stunnel.hpp"

namespace {

using namespace vexa::platform;
using namespace vexa::platform::qt;
using vexa::test::BoundedProcess;
using vexa::test::Nginx;
using vexa::test::run_bounded;
using vexa::test::wait_until;

constexpr int key_interval_frames = 25;

struct SampleFile {
  const char* name;
  std::set<std::string> codecs;  // as ffprobe names them
  QStringList ffmpeg_codec_args;
};

const std::vector<SampleFile>& samples() {
  static const std::vector<SampleFile> files = {
      {"h264_speex",
       {"h264", "speex"},
       {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "baseline", "-c:a", "libspeex",
        "-ar", "16000", "-ac", "1"}},
      {"sorenson_nellymoser",
       {"flv1", "nellymoser"},
       {"-c:v", "flv", "-c:a", "nellymoser", "-ar", "22050", "-ac", "1"}},
  };
  return files;
}

std::vector<FlvTag> read_flv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  FlvReader reader;
  std::vector<FlvTag> tags;
  EXPECT_EQ(reader.feed(bytes, tags), FlvError::none) << path;
  return tags;
}

bool is_config(const FlvTag& t) {
  return t.type == 9 && t.body.size() >= 2 && (t.body[0] & 0x0F) == 7 && t.body[1] != 1;
}

std::size_t video_frames(const std::vector<FlvTag>& tags) {
  return static_cast<std::size_t>(std::count_if(
      tags.begin(), tags.end(), [](const FlvTag& t) { return t.type == 9 && !is_config(t); }));
}

// ffprobe's view of an input: codec -> packets read, and the format tags.
struct Probe {
  std::map<std::string, long> packets;
  std::map<std::string, std::string> tags;
  std::string raw;
};

QStringList probe_args(const std::string& input) {
  return {"-v",
          "error",
          "-rw_timeout",
          "5000000",
          "-count_packets",
          "-show_entries",
          "stream=codec_name,codec_type,nb_read_packets:format_tags",
          "-of",
          "json",
          QString::fromStdString(input)};
}

Probe parse_probe(const vexa::test::ProcessResult& r) {
  Probe p;
  p.raw = r.out + r.err;
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return p;
  for (const auto& s : j.value("streams", nlohmann::json::array()))
    p.packets[s.value("codec_name", "?")] = std::stol(s.value("nb_read_packets", "0"));
  if (j.contains("format") && j["format"].contains("tags"))
    for (const auto& [k, v] : j["format"]["tags"].items())
      p.tags[k] = v.is_string() ? v.get<std::string>() : v.dump();
  return p;
}

std::set<std::string> codecs_of(const Probe& p) {
  std::set<std::string> out;
  for (const auto& [codec, n] : p.packets) out.insert(codec);
  return out;
}

class NginxInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    for (const auto& s : samples()) {
      QStringList args = {"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=320x240:rate=25",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:sample_rate=44100",
                          "-t",
                          "4",
                          "-g",
                          QString::number(key_interval_frames)};
      args += s.ffmpeg_codec_args;
      args << QString::fromStdString(path(s.name));
      auto r = run_bounded("ffmpeg", args, 60);
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const std::string& name) {
    return dir_->path().toStdString() + "/" + name + ".flv";
  }

  void SetUp() override {
    nginx_ = std::make_unique<Nginx>(dir_->path().toStdString() + "/nginx");
    ASSERT_TRUE(nginx_->started()) << nginx_->error_log();
  }
  void TearDown() override { nginx_.reset(); }

  struct Player {
    std::unique_ptr<RtmpConnection> connection;
    std::unique_ptr<PlayedStream> stream;
  };
  // A second after a publisher started on nginx's "live", a client connects there to play.
  void join_live(Player& player) {
    vexa::test::spin_ms(1000);
    player.connection = svc_.create_connection();
    player.connection->connect(nginx_->url("live"));
    ASSERT_TRUE(wait_until([&] { return player.connection->connected(); }));
    player.stream = player.connection->create_played_stream();
  }

  // nginx's recording of stream (in "rec") holds exactly the packets of sample's file.
  void expect_recorded_as_sent(const std::string& stream, const SampleFile& sample) {
    const std::string recorded = nginx_->record_dir() + "/" + stream + ".flv";
    ASSERT_TRUE(wait_until([&] { return QFile::exists(QString::fromStdString(recorded)); }, 3000));
    vexa::test::spin_ms(300);  // nginx closes the recording after the publisher leaves
    const Probe source = parse_probe(run_bounded("ffprobe", probe_args(path(sample.name)), 30));
    const Probe got = parse_probe(run_bounded("ffprobe", probe_args(recorded), 30));
    EXPECT_EQ(codecs_of(got), sample.codecs) << got.raw;
    EXPECT_EQ(got.packets, source.packets) << got.raw;
  }

  static QTemporaryDir* dir_;
  std::unique_ptr<Nginx> nginx_;
  vexa::test::QtQueue queue_;
  vexa::test::ScriptedBridge bridge_;
  QtRtmpService svc_{&queue_, &bridge_};
};

QTemporaryDir* NginxInterop::dir_ = nullptr;

// Publishes a file's tags in real time through the client while ffprobe reads the live
// stream back from nginx.
TEST_F(NginxInterop, PublishedStreamsReadBackWithFfprobe) {
  for (const auto& sample : samples()) {
    SCOPED_TRACE(sample.name);
    const auto tags = read_flv(path(sample.name));
    auto nc = svc_.create_connection();
    std::vector<std::string> status;
    nc->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
    nc->connect(nginx_->url("live"));
    ASSERT_TRUE(wait_until([&] { return nc->connected(); })) << testing::PrintToString(status);
    auto stream = nc->create_published_stream();
    auto* ns = static_cast<QtPublishedStream*>(stream.get());
    std::vector<std::string> ns_status;
    ns->on_status = [&](const RtmpStatus& s) { ns_status.push_back(s.code); };
    ns->set_buffer_time(5);
    ns->publish(sample.name, "live");
    ASSERT_TRUE(wait_until([&] { return !ns_status.empty(); }));
    ASSERT_EQ(ns_status.front(), "NetStream.Publish.Start");

    // Metadata and codec headers first, then the reader, then the frames in real time.
    std::size_t next = 0;
    auto send = [&](const FlvTag& t) {
      if (t.type == 18) {  // the file's own metadata gives way to ours, so it can be recognised
        ns->send(
            "@setDataFrame",
            {"onMetaData",
             AmfValue::ecma_array({{"width", 640}, {"height", 360}, {"encoder", "vexa interop"}})});
        return;
      }
      ns->send_packet({t.type == 8 ? MediaPacket::Kind::audio : MediaPacket::Kind::video,
                       t.timestamp_ms, t.body});
    };
    while (next < tags.size() &&
           (tags[next].type == 18 || is_config(tags[next]) ||
            (tags[next].type == 8 && tags[next].timestamp_ms == 0 && tags[next].body.size() <= 4)))
      send(tags[next++]);
    BoundedProcess probe("ffprobe", probe_args(nginx_->url("live/") + sample.name), 30);
    vexa::test::spin_ms(1500);
    QElapsedTimer clock;
    clock.start();
    const std::uint32_t t0 = tags[next].timestamp_ms;
    for (; next < tags.size(); ++next) {
      const auto due = static_cast<qint64>(tags[next].timestamp_ms - t0);
      wait_until([&] { return clock.elapsed() >= due; }, 10000);
      send(tags[next]);
    }
    ASSERT_TRUE(wait_until([&] { return ns->queued_bytes() == 0; }));
    ns->unpublish();
    wait_until([&] {
      return std::count(ns_status.begin(), ns_status.end(), "NetStream.Unpublish.Success") > 0;
    });
    auto result = probe.finish(20000);
    nc->close();  // its Closed comes on a later turn, to the handler that writes `status`
    EXPECT_TRUE(wait_until([&] { return status.back() == "NetConnection.Connect.Closed"; }));
    Probe p = parse_probe(result);
    EXPECT_EQ(codecs_of(p), sample.codecs) << p.raw;
    const std::string video_codec =
        *sample.codecs.begin() == "h264" || *sample.codecs.begin() == "flv1"
            ? *sample.codecs.begin()
            : *sample.codecs.rbegin();
    const long want = static_cast<long>(video_frames(tags));
    EXPECT_NEAR(p.packets[video_codec], want, key_interval_frames) << p.raw;
    // nginx rebuilds the metadata from the publisher's: our size, not the picture's 320x240.
    EXPECT_EQ(p.tags["displayWidth"], "640") << p.raw;
    EXPECT_EQ(p.tags["displayHeight"], "360") << p.raw;
    EXPECT_EQ(ns->dropped_packets(), 0u);
  }
}

// rtmp-push --fast sends every tag of a file as fast as nginx takes it; nginx's recording of
// the stream holds exactly the file's packets.
TEST_F(NginxInterop, RtmpPushDeliversEveryTag) {
  for (const auto& sample : samples()) {
    SCOPED_TRACE(sample.name);
    auto r = run_bounded(RTMP_PUSH_PATH,
                         {"--quiet", "--fast", QString::fromStdString(path(sample.name)),
                          QString::fromStdString(nginx_->url("rec/") + sample.name)},
                         30);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NO_FATAL_FAILURE(expect_recorded_as_sent(sample.name, sample));
  }
}

// The same over RTMPS: stunnel in front of nginx holds a certificate the client trusts only
// through --ca-file; without it the check fails and nothing is recorded.
TEST_F(NginxInterop, RtmpPushOverRtmpsThroughStunnelDeliversEveryTag) {
  std::string error;
  const auto id = devserver::ensure_tls_identity(dir_->path().toStdString() + "/tls", {}, error);
  ASSERT_TRUE(id) << error;
  vexa::test::Stunnel front(dir_->path().toStdString(), "nginx", id->cert_path, id->key_path,
                            nginx_->port());
  ASSERT_TRUE(front.start()) << "stunnel4 did not start: " << front.log();
  const auto& sample = samples().front();
  const QString url = QString("rtmps://127.0.0.1:%1/rec/sealed").arg(front.port());
  const QString file = QString::fromStdString(path(sample.name));
  auto refused = run_bounded(RTMP_PUSH_PATH, {file, url}, 30);
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.err.find("NetConnection.Connect.Failed"), std::string::npos) << refused.err;

  auto r = run_bounded(
      RTMP_PUSH_PATH,
      {"--quiet", "--fast", "--ca-file", QString::fromStdString(id->cert_path), file, url}, 30);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_recorded_as_sent("sealed", sample);
}

// A live publication is paced by the file's timestamps: the push takes the file's 4 s, and a
// player that joins a second in sees frames arrive through the rest of it, not one burst.
TEST_F(NginxInterop, RtmpPushPacesALiveStreamByItsTimestamps) {
  const auto& sample = samples().front();
  QElapsedTimer wall;
  wall.start();
  BoundedProcess push(RTMP_PUSH_PATH,
                      {"--quiet", QString::fromStdString(path(sample.name)),
                       QString::fromStdString(nginx_->url("live/paced"))},
                      30);
  Player player;
  ASSERT_NO_FATAL_FAILURE(join_live(player));
  auto& play = player.stream;
  play->set_buffer_time(0.1);
  play->play("paced");
  std::vector<qint64> arrivals_ms;
  std::size_t seen = 0;
  while (push.running() && wall.elapsed() < 20000) {
    vexa::test::spin_ms(20);
    for (; seen < bridge_.played.size(); ++seen) {
      if (bridge_.played[seen].kind == MediaPacket::Kind::video)
        arrivals_ms.push_back(wall.elapsed());
    }
  }
  const auto r = push.finish(10000);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(wall.elapsed(), 3500);
  // About 75 frames over the last 3 s, at their own pace.
  ASSERT_GE(arrivals_ms.size(), 40u);
  EXPECT_GE(arrivals_ms.back() - arrivals_ms.front(), 2000);
}

// The client plays a stream that ffmpeg publishes: metadata and frames arrive.
TEST_F(NginxInterop, PlaysWhatFfmpegPublishes) {
  const auto& sample = samples().front();
  BoundedProcess publisher(
      "ffmpeg",
      {"-v", "error", "-re", "-i", QString::fromStdString(path(sample.name)), "-c", "copy", "-f",
       "flv", QString::fromStdString(nginx_->url("live/from_ffmpeg"))},
      30);
  Player player;
  ASSERT_NO_FATAL_FAILURE(join_live(player));
  auto& play = player.stream;
  std::vector<std::string> status;
  AmfValue metadata;
  play->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
  play->on_metadata = [&](const AmfValue& m) { metadata = m; };
  play->set_buffer_time(0.1);
  play->play("from_ffmpeg");
  auto frames = [&] {
    return std::count_if(bridge_.played.begin(), bridge_.played.end(),
                         [](const MediaPacket& p) { return p.kind == MediaPacket::Kind::video; });
  };
  ASSERT_TRUE(wait_until([&] { return frames() >= 25; }, 8000)) << testing::PrintToString(status);
  EXPECT_TRUE(std::find(status.begin(), status.end(), "NetStream.Play.Start") != status.end());
  ASSERT_TRUE(metadata.find("width"));
  EXPECT_EQ(metadata.find("width")->as_number(), 320);
  EXPECT_EQ(metadata.find("videocodecid")->as_number(), 7);
  EXPECT_GT(play->current_fps(), 10);
  const auto first_video =
      std::find_if(bridge_.played.begin(), bridge_.played.end(),
                   [](const MediaPacket& p) { return p.kind == MediaPacket::Kind::video; });
  EXPECT_EQ(first_video->payload.at(0) & 0x0F, 7);
  EXPECT_EQ(publisher.finish(15000).exit_code, 0);
}

}  // namespace
