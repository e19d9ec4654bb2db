// A publisher whose peer stops taking bytes: the buffer length the adaptive control reads must
// rise within about a second of media, not only after the kernel's buffers have filled.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/fake_devices.hpp"
#include "tests/rtmp_interop/loopback_server.hpp"
#include "tests/rtmp_interop/paced_frames.hpp"

namespace {

using namespace vexa::platform;
using vexa::platform::qt::MediaPacket;
using vexa::platform::qt::QtPublishedStream;
using vexa::test::wait_until;

using vexa::test::frame_ms;

TEST(StalledLine, BufferLengthRisesWithinASecondOfThePeerStopping) {
  vexa::test::QtQueue queue;
  vexa::test::ScriptedBridge bridge;
  qt::QtRtmpService svc{&queue, &bridge};
  vexa::test::LoopbackServer server({});
  auto nc = svc.create_connection();
  nc->connect("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live");
  ASSERT_TRUE(wait_until([&] { return nc->connected(); }));
  auto ns = nc->create_published_stream();
  std::vector<std::string> status;
  ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
  ns->set_buffer_time(3);
  ns->publish("line");
  ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
  ASSERT_EQ(status.front(), "NetStream.Publish.Start");
  auto* publisher = static_cast<QtPublishedStream*>(ns.get());

  // Frames go at their real pace; `until` runs while the media clock is before end_ms.
  std::uint32_t ts = 0;
  QElapsedTimer clock;
  clock.start();
  const auto send_until = [&](std::uint32_t end_ms, const std::function<void()>& each) {
    while (ts < end_ms) {
      const auto due = static_cast<std::int64_t>(ts);
      vexa::test::wait_until([&] { return clock.elapsed() >= due; }, 1000);
      publisher->send_packet(vexa::test::paced_frame(ts / frame_ms));
      each();
      ts += frame_ms;
    }
  };

  // A free line keeps up: nothing to speak of is left unsent.
  double free_peak_s = 0;
  send_until(3000, [&] { free_peak_s = std::max(free_peak_s, ns->buffer_length()); });
  EXPECT_LT(free_peak_s, 0.2);

  server.set_reading(false);
  const std::uint32_t stop_ms = ts;
  std::optional<double> rose_after_s;  // media seconds since the stop until 0.3 s shows
  send_until(stop_ms + 4000, [&] {
    if (!rose_after_s && ns->buffer_length() >= 0.3) rose_after_s = (ts - stop_ms) / 1000.0;
  });
  ASSERT_TRUE(rose_after_s.has_value()) << "buffer length after 4 s: " << ns->buffer_length();
  EXPECT_LE(*rose_after_s, 1.3);
  // By then it tells the real lag: only what the server's kernel took is missing from it.
  EXPECT_GT(ns->buffer_length(), 3.0);
  EXPECT_EQ(publisher->dropped_packets(), 0u);
  EXPECT_TRUE(std::count(status.begin(), status.end(), "NetStream.Buffer.Full") >= 1);

  // Once the peer reads again everything arrives and Empty follows without further media.
  server.set_reading(true);
  ASSERT_TRUE(wait_until([&] { return server.media_messages == ts / frame_ms; }, 10000));
  ASSERT_TRUE(wait_until([&] { return status.back() == "NetStream.Buffer.Empty"; }, 3000));
  EXPECT_EQ(ns->buffer_length(), 0);
  std::printf("buffer length reached 0.3 s after %.2f s of media past the stop\n", *rose_after_s);
}

}  // namespace
