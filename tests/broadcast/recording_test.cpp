// The local recording as the publish button drives it: one recording per broadcast, a new part
// when the broadcast comes back after a lost connection, closed by a stop or a disconnect; a
// recording that stops by itself says so on the status line and the broadcast goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recording.hpp"
#include "tests/broadcast/broadcast_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;
using platform::RecordingFault;

constexpr const char* started_no_glasses = "本放送を開始しました.LOCKボタンで画面が固定されます.";

class FakeRecording final : public platform::LocalRecording {
 public:
  void begin(const std::string& title, bool resumed) override {
    calls.push_back("begin " + title + (resumed ? " resumed" : ""));
  }
  void end() override { calls.push_back("end"); }
  Lines take() { return std::exchange(calls, {}); }
  Lines calls;
};

class Recording : public BroadcastFixture {
 protected:
  void SetUp() override {
    platform.services.recording = &recording;
    start();
  }
  // The connection is lost while on air, and the link brings it back up to the speed test's end.
  void lose_and_come_back() {
    app.link.teardown.ns_close_reject();
    ASSERT_TRUE(st.publish_encode);
    st.nc = rtmp.create_connection();
    st.nc->connect("rtmp://media.example:1935/live");
    rtmp.connection(rtmp.connections().size() - 1).succeed();
    app.broadcast.publisher.open_publishing();  // what the speed test's end does
  }
  FakeRecording recording;
};

TEST_F(Recording, OneRecordingPerBroadcastWithAPartForEachTimeItComesBack) {
  ASSERT_TRUE(press());
  EXPECT_EQ(recording.take(), (Lines{"begin Live A"}));
  ASSERT_NO_FATAL_FAILURE(lose_and_come_back());
  EXPECT_EQ(recording.take(), Lines{});  // the stream's end closes the part by itself
  app.broadcast.publisher.auto_publish();
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(recording.take(), (Lines{"begin Live A resumed"}));
  press();  // stop, nothing queued
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(recording.take(), (Lines{"end"}));

  // The next press is a new broadcast; the disconnect button ends it too.
  press();
  EXPECT_EQ(recording.take(), (Lines{"begin Live A"}));
  ASSERT_TRUE(click("connectButton_mc"));
  EXPECT_FALSE(st.publish_encode);
  EXPECT_EQ(recording.take().front(), "end");
}

TEST_F(Recording, AStartThatPublishesNothingRecordsNothing) {
  choose_title(1);  // MP4 without the transcoder
  transcoder(false);
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  for (const auto& call : recording.take()) EXPECT_EQ(call.rfind("begin", 0), std::string::npos);
}

TEST_F(Recording, AStoppedRecordingSaysWhyAndTheBroadcastGoesOn) {
  struct Case {
    RecordingFault fault;
    const char* text;
  };
  for (const Case& c : {
           Case{RecordingFault::folder_unusable,
                "録画フォルダに保存できないため,録画を停止しました.放送は続いています."},
           Case{RecordingFault::disk_full,
                "ディスクの空き容量が足りないため,録画を停止しました.放送は続いています."},
           Case{RecordingFault::write_failed,
                "録画ファイルに書き込めないため,録画を停止しました.放送は続いています."},
           Case{RecordingFault::fell_behind,
                "録画の書き込みが間に合わないため,録画を停止しました.放送は続いています."},
       }) {
    SCOPED_TRACE(c.text);
    // Before the server accepted the stream: said after the start message.
    take_prompts();
    press(false);
    ASSERT_TRUE(recording.on_stopped);
    recording.on_stopped(c.fault);
    for (const auto& line : take_prompts()) EXPECT_NE(line, c.text);
    stream()->status("NetStream.Publish.Start", "Publishing live_a.");
    EXPECT_EQ(take_prompts(), (Lines{started_no_glasses, c.text}));
    // On air: said at once, and nothing else changes.
    recording.on_stopped(c.fault);
    EXPECT_EQ(prompt(), c.text);
    EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
    EXPECT_TRUE(st.publish_encode);
    EXPECT_TRUE(st.nsPublish);
    press();
    ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  }
}

}  // namespace
}  // namespace vexa::test
