// A line that stops taking bytes while the local recording runs: the send queue's discard rule
// throws frames away, the recording still holds every one of them.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "media/local_recorder.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/rtmp/recording_tap.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/fake_devices.hpp"
#include "tests/rtmp_interop/loopback_server.hpp"
#include "tests/rtmp_interop/paced_frames.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexa::platform;
using vexa::platform::qt::MediaPacket;
using vexa::platform::qt::QtPublishedStream;
using vexa::test::wait_until;

// Video tags of an FLV file that are pictures (no codec headers).
std::uint64_t video_frames_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), {}};
  // Reads n bytes as one big-endian number, the byte order of FLV fields; the cast to unsigned
  // char keeps bytes of 0x80 and above from sign-extending into v.
  const auto u = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  std::uint64_t frames = 0;
  // Tags start at 13, after the 9-byte FLV header and the 4-byte size field that follows it; the
  // loop needs a whole 11-byte tag header to go on.
  for (std::size_t at = 13; at + 11 <= b.size();) {
    const std::uint32_t size = u(at + 1, 3);
    // A tag cut off at the end of the file is not counted.
    if (at + 15 + size > b.size()) break;
    // Type 9 is video. The second body byte is the AVC packet type: 1 for a picture, as
    // paced_frame sets it, 0 for a sequence header.
    if (u(at, 1) == 9 && size > 1 && u(at + 12, 1) == 1) ++frames;
    // 11 bytes of header, the body and a 4-byte trailing size: a 6000-byte body moves at by 6015.
    at += 15 + size;
  }
  return frames;
}

TEST(RecordedLine, FramesTheDiscardRuleDropsAreInTheRecording) {
  const fs::path dir =
      fs::temp_directory_path() / ("vexa-recorded-line-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string index_path;
  std::uint64_t server_frames = 0, dropped = 0;
  const std::uint32_t sent = 1200;  // 40 s of media, far past buffer time and discard margin
  {
    // The recorder is declared before the tap and the service that use it, so it is destroyed
    // after them; the files are read only once this scope has ended.
    vexa::media::LocalRecorder recorder(dir.string(),
                                        vexa::media::post_to_qobject(QCoreApplication::instance()));
    recorder.on_named = [&](const std::string& path) { index_path = path; };
    vexa::platform::qt::RecordingTap tap(recorder);
    vexa::test::QtQueue queue;
    vexa::test::ScriptedBridge bridge;
    qt::QtRtmpService svc{&queue, &bridge};
    svc.set_publish_tap(&tap);
    vexa::test::LoopbackServer server({});
    auto nc = svc.create_connection();
    nc->connect("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live");
    ASSERT_TRUE(wait_until([&] { return nc->connected(); }));
    auto ns = nc->create_published_stream();
    bool started = false;
    ns->on_status = [&](const RtmpStatus& s) { started |= s.code == "NetStream.Publish.Start"; };
    ns->set_buffer_time(1);
    // Recording begins before publishing, so the first frame already finds it running.
    recorder.begin("slow line", false);
    ns->publish("line");
    ASSERT_TRUE(wait_until([&] { return started; }));
    auto* publisher = static_cast<QtPublishedStream*>(ns.get());

    server.set_reading(false);
    for (std::uint32_t n = 0; n < sent; ++n) {
      publisher->send_packet(vexa::test::paced_frame(n));
      // Frames go out unpaced, with the event loop run once per 30 of them, about a second of
      // media.
      if (n % 30 == 0) QCoreApplication::processEvents();
    }
    // Nothing is sent after this, so the wait below can expect received and dropped to add up to
    // 1200.
    dropped = publisher->dropped_packets();
    ASSERT_GT(dropped, 0u) << "the discard rule never fired";
    server.set_reading(true);
    ASSERT_TRUE(wait_until([&] { return server.media_messages + dropped == sent; }, 20000))
        << server.media_messages << " received, " << dropped << " dropped";
    // Copied out because the server ends with this scope.
    server_frames = server.media_messages;
    ns->close();
  }
  const auto index = nlohmann::json::parse(std::ifstream(index_path));
  const fs::path part =
      fs::path(index_path).parent_path() / index["parts"][0]["file"].get<std::string>();
  const std::uint64_t recorded = video_frames_in(part);
  std::printf(
      "sent %u frames: the server got %llu, the discard rule dropped %llu, the recording "
      "holds %llu\n",
      sent, static_cast<unsigned long long>(server_frames),
      static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(recorded));
  // The first part alone must hold all 1200 frames, so a recording split into several parts would
  // fail here.
  EXPECT_EQ(recorded, sent);
  EXPECT_EQ(index["parts"][0]["video_frames"], sent);
  EXPECT_EQ(recorded - server_frames, dropped);
  fs::remove_all(dir);
}

}  // namespace
