#include "platform/qt/rtmp/publish_queue.hpp"

#include <gtest/gtest.h>

namespace {

using vexa::platform::qt::classify;
using vexa::platform::qt::MediaPacket;
using vexa::platform::qt::PacketClass;
using vexa::platform::qt::PublishQueue;
using Kind = MediaPacket::Kind;
using Signal = PublishQueue::Signal;

MediaPacket packet(Kind kind, std::uint32_t ts, std::vector<std::uint8_t> payload) {
  return MediaPacket{kind, ts, std::move(payload)};
}
MediaPacket key(std::uint32_t ts) { return packet(Kind::video, ts, {0x17, 1, 0, 0, 0, 9}); }
MediaPacket inter(std::uint32_t ts) { return packet(Kind::video, ts, {0x27, 1, 0, 0, 0, 9}); }
MediaPacket disposable(std::uint32_t ts) { return packet(Kind::video, ts, {0x32, 9}); }
MediaPacket audio(std::uint32_t ts) { return packet(Kind::audio, ts, {0xB2, 9}); }

TEST(PublishQueue, ClassifiesFlvBodies) {
  struct Case {
    Kind kind;
    std::vector<std::uint8_t> body;
    PacketClass want;
  };
  const std::vector<Case> cases = {
      {Kind::video, {0x17, 0, 0, 0, 0, 1}, PacketClass::keep},  // AVC sequence header
      {Kind::video, {0x17, 2, 0, 0, 0}, PacketClass::keep},     // AVC end of sequence
      {Kind::video, {0x17, 1, 0, 0, 0, 1}, PacketClass::key},
      {Kind::video, {0x27, 1, 0, 0, 0, 1}, PacketClass::inter},
      {Kind::video, {0x12, 0, 0}, PacketClass::key},  // Sorenson
      {Kind::video, {0x22, 0, 0}, PacketClass::inter},
      {Kind::video, {0x32, 0, 0}, PacketClass::disposable},
      {Kind::video, {0x52, 0}, PacketClass::keep},  // info frame
      {Kind::video, {}, PacketClass::keep},
      {Kind::audio, {0xAF, 0, 0x12}, PacketClass::keep},  // AAC config
      {Kind::audio, {0xAF, 1, 0x12}, PacketClass::audio},
      {Kind::audio, {0x6A, 1, 2}, PacketClass::audio},  // Nellymoser
      {Kind::data, {2, 0, 1, 'x'}, PacketClass::keep},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify(c.kind, c.body), c.want) << int(c.body.empty() ? 0 : c.body[0]);
}

TEST(PublishQueue, FullAtBufferTimeRepeatsEachSecondEmptyWhenDrained) {
  PublishQueue q;
  q.set_buffer_time(1.0);
  std::vector<std::pair<double, Signal>> seen;
  double now = 0;
  for (std::uint32_t ts = 0; ts <= 3000; ts += 100, now += 100)
    if (auto s = q.push(inter(ts), now)) seen.emplace_back(now, *s);
  // Reaches 1 s of media at ts 1000, then again at 2000 and 3000 (a second apart).
  EXPECT_EQ(seen, (std::vector<std::pair<double, Signal>>{
                      {1000, Signal::full}, {2000, Signal::full}, {3000, Signal::full}}));
  EXPECT_DOUBLE_EQ(q.length_s(), 3.0);
  MediaPacket out;
  std::vector<Signal> popped;
  while (!q.empty())
    if (auto s = q.pop(out)) popped.push_back(*s);
  EXPECT_EQ(popped, std::vector<Signal>{Signal::empty});
  EXPECT_DOUBLE_EQ(q.length_s(), 0);
  // Draining a queue that never was Full raises nothing.
  q.push(key(4000), now);
  EXPECT_EQ(q.pop(out), std::nullopt);
  // A zero buffer time raises no events at all.
  q.set_buffer_time(0);
  for (std::uint32_t ts = 5000; ts < 6000; ts += 100)
    EXPECT_EQ(q.push(inter(ts), now += 2000), std::nullopt);
}

// Messages written to the transport count until the peer has taken their last byte: the
// length spans them and what is still queued, Full sees them, and Empty waits for delivery.
TEST(PublishQueue, WrittenMessagesCountUntilDelivered) {
  PublishQueue q;
  q.set_buffer_time(1.0);
  MediaPacket out;
  std::uint64_t end = 0;
  const auto write_all = [&] {
    while (!q.empty()) {
      EXPECT_EQ(q.pop(out), std::nullopt);  // never Empty while bytes are still out
      q.written(out.timestamp_ms, end += 1000);
    }
  };
  for (std::uint32_t ts = 0; ts <= 600; ts += 100) EXPECT_EQ(q.push(inter(ts), 0), std::nullopt);
  write_all();  // 7 messages, bytes 0..7000, none taken yet
  EXPECT_DOUBLE_EQ(q.length_s(), 0.6);
  EXPECT_DOUBLE_EQ(q.length_s(2500), 0.4);  // ts 0 and 100 went; ts 200 is part-way
  EXPECT_DOUBLE_EQ(q.length_s(6000), 0.0);  // only the last one left
  // Queued and written together reach the buffer time.
  EXPECT_EQ(q.push(inter(700), 10), std::nullopt);
  EXPECT_EQ(q.push(inter(1000), 20), Signal::full);
  EXPECT_DOUBLE_EQ(q.length_s(), 1.0);
  write_all();
  EXPECT_TRUE(q.awaiting_delivery());
  EXPECT_EQ(q.delivered(3000), std::nullopt);
  EXPECT_DOUBLE_EQ(q.length_s(), 0.7);
  EXPECT_EQ(q.delivered(8999), std::nullopt);  // the last message is not whole yet
  EXPECT_EQ(q.delivered(9000), Signal::empty);
  EXPECT_FALSE(q.awaiting_delivery());
  EXPECT_EQ(q.delivered(9000), std::nullopt);  // once
  // A written message that is all that is left counts nothing, as a single queued one does.
  q.push(key(2000), 30);
  q.pop(out);
  q.written(out.timestamp_ms, end += 1000);
  EXPECT_DOUBLE_EQ(q.length_s(), 0.0);
  q.clear();
  q.push(key(5000), 40);
  EXPECT_DOUBLE_EQ(q.length_s(), 0.0);  // clear() forgot the written ones too
}

// Push 30 fps video (key frame every 30th, every third frame disposable in the Sorenson
// way) and audio every 20 ms into a stuck queue: the discard rule holds it near
// buffer time + margin, keeps every key frame it can, and keeps video decodable.
TEST(PublishQueue, DiscardRuleKeepsKeyFramesAndWholeGroups) {
  PublishQueue q;
  q.set_buffer_time(1.0);
  q.set_discard_margin(2.0);
  std::uint32_t ts = 0;
  int pushed = 0;
  for (int frame = 0; frame < 600; ++frame, ts += 33) {
    MediaPacket v = frame % 30 == 0 ? key(ts) : frame % 3 == 0 ? disposable(ts) : inter(ts);
    v.payload[0] = static_cast<std::uint8_t>((v.payload[0] & 0xF0) | 2);  // Sorenson ids
    q.push(std::move(v), ts);
    q.push(audio(ts), ts);
    q.push(audio(ts + 16), ts);
    pushed += 3;
    EXPECT_LE(q.length_s(), 3.0 + 0.05) << "frame " << frame;
  }
  EXPECT_GT(q.dropped(), 0u);
  // What is left: the video starts at a key frame and every inter frame follows its key
  // frame without a gap; no key frame that is newer than the oldest video was lost.
  MediaPacket p;
  std::vector<MediaPacket> left;
  while (!q.empty()) {
    q.pop(p);
    left.push_back(p);
  }
  bool seen_video = false;
  std::uint32_t last_video_ts = 0;
  int keys = 0;
  for (const auto& m : left) {
    if (m.kind != Kind::video) continue;
    const auto cls = classify(m.kind, m.payload);
    if (!seen_video) {
      EXPECT_EQ(cls, PacketClass::key) << m.timestamp_ms;
    }
    if (cls == PacketClass::key) ++keys;
    if (seen_video && cls == PacketClass::inter) {
      EXPECT_EQ(m.timestamp_ms, last_video_ts + 33) << "gap before inter";
    }
    seen_video = true;
    last_video_ts = m.timestamp_ms;
  }
  EXPECT_GE(keys, 2);  // about three seconds of a one-second key interval
}

TEST(PublishQueue, InterFramesAfterADroppedTailWaitForTheNextKeyFrame) {
  PublishQueue q;
  q.set_buffer_time(0.5);
  q.set_discard_margin(0.5);
  q.push(key(0), 0);
  for (std::uint32_t ts = 100; ts <= 1000; ts += 100) q.push(inter(ts), 0);
  EXPECT_EQ(q.size(), 11u);  // exactly at buffer time + margin: nothing dropped yet
  q.push(inter(1100), 0);    // past it: the whole group after the key frame goes
  EXPECT_EQ(q.size(), 1u);
  EXPECT_EQ(q.dropped(), 11u);
  q.push(inter(1200), 0);  // undecodable without the dropped frames
  EXPECT_EQ(q.size(), 1u);
  q.push(key(1300), 0);  // 1.3 s with only key frames left: the older group goes
  EXPECT_EQ(q.size(), 1u);
  q.push(inter(1400), 0);
  EXPECT_EQ(q.size(), 2u);
  MediaPacket p;
  q.pop(p);
  EXPECT_EQ(p.timestamp_ms, 1300u);
}

TEST(PublishQueue, DataAndHeadersAreNeverDropped) {
  PublishQueue q;
  q.set_buffer_time(0.1);
  q.set_discard_margin(0.1);
  q.push(packet(Kind::data, 0, {2, 0, 1, 'x'}), 0);
  q.push(packet(Kind::video, 0, {0x17, 0, 0, 0, 0, 1}), 0);
  for (std::uint32_t ts = 0; ts < 5000; ts += 40) q.push(ts % 1000 == 0 ? key(ts) : inter(ts), 0);
  MediaPacket p;
  q.pop(p);
  EXPECT_EQ(p.kind, Kind::data);
  q.pop(p);
  EXPECT_EQ(classify(p.kind, p.payload), PacketClass::keep);
}

}  // namespace
