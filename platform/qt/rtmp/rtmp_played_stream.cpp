// A played stream: createStream, play, then media and data messages from the server. Media
// goes to the playback of the media bridge, which also gives the buffer and frame-rate
// figures; without a bridge they come from a playout clock that starts once buffer_time of
// media is in.

#include <algorithm>
#include <deque>

#include "platform/qt/rtmp/amf_convert.hpp"
#include "platform/qt/rtmp/rtmp_handles.hpp"
#include "platform/qt/rtmp/rtmp_stream_base.hpp"

namespace vexa::platform::qt {

namespace {

// Plays one named stream for its owner. play() only notes the wish until the server has given a
// stream id; on_stream_ready then sends it. Media messages arriving before close() run through
// track() and the frame times and then go to playback_ if there is one, and the getters prefer
// playback_ over those local figures. Data messages reach the owner's handlers on a later turn
// through post_if_alive. close() and the destructor meet in end_on_wire, which gives the id up
// once.
class PlayedStreamImpl final : public StreamBase<PlayedStream> {
 public:
  PlayedStreamImpl(const std::shared_ptr<ConnectionCore>& core, Post post)
      : StreamBase(core, std::move(post)) {
    if (!dead_ && core->media()) playback_ = core->media()->playback();
    join();
  }

  ~PlayedStreamImpl() override {
    // The delete message needs the core, so it goes out before leave() takes this object's raw
    // pointer off the core's list.
    end_on_wire();
    leave();
  }

  PictureFeed& picture_feed() override { return playback_ ? playback_->picture_feed() : feed_; }

  void play(const std::string& name) override {
    if (dead_ || closed_) return;
    name_ = name;
    play_wanted_ = true;
    reset_clock();
    if (stream_id_) send_play();
  }

  void set_buffer_time(double seconds) override {
    buffer_time_s_ = std::max(0.0, seconds);
    if (playback_) playback_->set_buffer_time(buffer_time_s_);
    auto core = core_.lock();
    // Before play has gone out nothing is sent here, since send_play passes the current length
    // itself.
    if (play_sent_ && core && core->up()) {
      core->session()->set_buffer_length(stream_id_, buffer_ms());
      core->flush();
    }
  }
  double buffer_time() const override { return buffer_time_s_; }

  double buffer_length() const override {
    if (playback_) return playback_->buffer_length();
    if (!have_media_) return 0;
    // While waiting, the whole span from first_unplayed_ms_ counts as buffered. While playing, the
    // playhead may already be past newest_ms_, as track() notices that only on the next message,
    // so the result is held at 0.
    const double head = playing_ ? playhead_ms(monotonic_ms()) : first_unplayed_ms_;
    return std::max(0.0, newest_ms_ - head) / 1000.0;
  }

  double current_fps() const override {
    if (playback_) return playback_->current_fps();
    const double now = monotonic_ms();
    // on_media drops old times only when a video message comes in, so after a stall the deque
    // still holds stale ones and they are filtered out here.
    return static_cast<double>(std::count_if(frame_times_.begin(), frame_times_.end(),
                                             [&](double t) { return now - t <= 1000; }));
  }

  void close() override {
    if (closed_) return;
    // If the stream id is still on its way, end_on_wire finds 0 and does nothing;
    // on_stream_created sees closed_ later and deletes the stream then.
    closed_ = true;
    end_on_wire();
  }

  // ---- CoreStream
  void on_stream_status(const ::rtmp::StatusEvent& e) override {
    report({e.level, e.code, e.description});
  }

  void on_media(const ::rtmp::MediaEvent& e) override {
    if (closed_) return;
    const double now = monotonic_ms();
    track(static_cast<double>(e.timestamp_ms), now);
    if (e.type == ::rtmp::MessageType::video) {
      frame_times_.push_back(now);
      while (!frame_times_.empty() && now - frame_times_.front() > 1000) frame_times_.pop_front();
    }
    if (playback_) {
      MediaPacket p;
      p.kind = e.type == ::rtmp::MessageType::video ? MediaPacket::Kind::video
                                                    : MediaPacket::Kind::audio;
      p.timestamp_ms = e.timestamp_ms;
      p.payload = e.payload;
      playback_->push(p);
    }
  }

  void on_data(const ::rtmp::DataEvent& e) override {
    if (closed_) return;
    AmfArgs args = from_engine(e.args);
    std::string handler = e.handler;
    post_if_alive(post_, alive_, [this, handler = std::move(handler), args = std::move(args)] {
      if (handler == "onMetaData") {
        auto h = on_metadata;
        if (h) h(args.empty() ? AmfValue() : args.front());
        return;
      }
      // The lookup runs in the posted turn, so it sees the handlers as they are by then. The copy
      // keeps the function alive if the handler replaces its own entry.
      auto it = client.find(handler);
      if (it == client.end() || !it->second) return;
      auto h = it->second;
      h(args);
    });
  }

  void on_connection_end() override {
    dead_ = true;
    playing_ = false;
  }

 private:
  void on_stream_ready() override {
    if (play_wanted_) send_play();
  }

  std::uint32_t buffer_ms() const {
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.1 s gives 100.5, hence 100.
    return static_cast<std::uint32_t>(buffer_time_s_ * 1000 + 0.5);
  }

  void send_play() {
    auto core = up_core();
    if (!core) return;
    core->session()->play(stream_id_, name_, -2000, -1000, true, buffer_ms());
    play_sent_ = true;
    core->flush();
  }

  void end_on_wire() override {
    if (!stream_id_) return;
    // Zeroing the id first makes a second call, such as the destructor's after close(), do
    // nothing.
    const auto id = std::exchange(stream_id_, 0);
    auto core = up_core();
    if (!core) return;
    if (play_sent_) core->session()->close_stream(id);
    core->session()->delete_stream(id);
    core->flush();
    play_sent_ = false;
  }

  // Playout clock: waits for buffer_time of media, then runs in real time; when it catches
  // up with the newest media it waits again.
  void reset_clock() {
    have_media_ = false;
    playing_ = false;
    frame_times_.clear();
  }
  double playhead_ms(double now) const { return anchor_media_ms_ + (now - anchor_wall_ms_); }
  void track(double ts, double now) {
    if (!have_media_) {
      have_media_ = true;
      first_unplayed_ms_ = ts;
      newest_ms_ = ts;
    }
    newest_ms_ = std::max(newest_ms_, ts);
    // The playhead has overrun the media, so waiting starts again from this message.
    if (playing_ && playhead_ms(now) > newest_ms_) {
      playing_ = false;
      first_unplayed_ms_ = ts;
    }
    // With a buffer time of 0.1 s and stamps 1000, 1040 and 1100, the third message makes the span
    // 100 ms and starts the clock at media time 1000; 30 ms later the playhead is at 1030 and 70
    // ms are left.
    if (!playing_ && newest_ms_ - first_unplayed_ms_ >= buffer_time_s_ * 1000) {
      playing_ = true;
      anchor_wall_ms_ = now;
      anchor_media_ms_ = first_unplayed_ms_;
    }
  }

  PictureFeed feed_;
  std::unique_ptr<MediaPlayback> playback_;
  bool play_wanted_ = false;
  bool play_sent_ = false;
  std::string name_;
  double buffer_time_s_ = 0.1;
  std::deque<double> frame_times_;
  bool have_media_ = false;
  bool playing_ = false;
  double first_unplayed_ms_ = 0;
  double newest_ms_ = 0;
  double anchor_wall_ms_ = 0;
  double anchor_media_ms_ = 0;
};

}  // namespace

std::unique_ptr<PlayedStream> make_played_stream(const std::shared_ptr<ConnectionCore>& core,
                                                 Post post) {
  return std::make_unique<PlayedStreamImpl>(core, std::move(post));
}

}  // namespace vexa::platform::qt
