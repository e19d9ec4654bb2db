// A publisher whose peer stops taking bytes: the buffer length the adaptive control reads must
// rise within about a second of media, not only after the kernel's buffers have filled; and
// once the peer takes them again, Empty reaches its handler while the buffer reads empty.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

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

// Holds what the connection posts until the test runs it, so that the line can move between
// an event being raised and its handler.
class HeldQueue final : public EventQueue {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void run_held() {
    for (int round = 0; round < 100 && !tasks_.empty(); ++round) {
      auto batch = std::exchange(tasks_, {});
      for (auto& task : batch) task();
    }
  }

 private:
  std::vector<std::function<void()>> tasks_;
};

// The adaptive control's step-up reads the buffer length when Empty reaches it. An Empty whose
// drain was followed by new media waiting to go must not come then (the step-up would find the
// buffer not empty, and no other Empty comes before the next Full): it comes at the next drain.
TEST(StalledLine, EmptyReachesItsHandlerOnlyWhileTheBufferReadsEmpty) {
  HeldQueue held;
  vexa::test::ScriptedBridge bridge;
  qt::QtRtmpService svc{&held, &bridge};
  vexa::test::LoopbackServer server({});
  const auto run_until = [&](const std::function<bool()>& pred, int timeout_ms = 5000) {
    return wait_until(
        [&] {
          held.run_held();
          return pred();
        },
        timeout_ms);
  };
  auto nc = svc.create_connection();
  nc->connect("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live");
  ASSERT_TRUE(run_until([&] { return nc->connected(); }));
  auto ns = nc->create_published_stream();
  std::vector<std::pair<std::string, double>> status;  // code, buffer length as handled
  ns->on_status = [&](const RtmpStatus& s) { status.emplace_back(s.code, ns->buffer_length()); };
  const auto count = [&](const std::string& code) {
    return std::count_if(status.begin(), status.end(),
                         [&](const auto& s) { return s.first == code; });
  };
  ns->set_buffer_time(0.5);
  ns->publish("line");
  ASSERT_TRUE(run_until([&] { return count("NetStream.Publish.Start") == 1; }));
  auto* publisher = static_cast<QtPublishedStream*>(ns.get());

  server.set_reading(false);
  std::uint32_t n = 0;
  ASSERT_TRUE(run_until(
      [&] {
        publisher->send_packet(vexa::test::paced_frame(n++));
        return count("NetStream.Buffer.Full") >= 1;
      },
      10000));

  // The peer takes everything; the drain raises Empty, held here.
  server.set_reading(true);
  ASSERT_TRUE(wait_until([&] { return server.media_messages == n; }, 10000));
  ASSERT_TRUE(
      wait_until([&] { return ns->buffer_length() == 0 && publisher->queued_bytes() == 0; }));
  vexa::test::spin_ms(300);  // the delivery poll has seen the drain
  ASSERT_EQ(count("NetStream.Buffer.Empty"), 0);

  // New frames wait in the socket when the held Empty is handled.
  for (int i = 0; i < 3; ++i) publisher->send_packet(vexa::test::paced_frame(n++));
  ASSERT_GT(ns->buffer_length(), 0);
  held.run_held();
  ASSERT_TRUE(run_until([&] { return count("NetStream.Buffer.Empty") >= 1; }));
  for (const auto& [code, length_s] : status) {
    if (code == "NetStream.Buffer.Empty") {
      EXPECT_EQ(length_s, 0) << "an Empty came with the buffer not empty";
    }
  }
  EXPECT_EQ(count("NetStream.Buffer.Empty"), 1);
}

}  // namespace
