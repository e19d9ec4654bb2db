// A published stream: createStream, then publish; media, metadata and data messages pass
// through the send queue, which the connection drains while the transport has room.

#include <algorithm>

#include "platform/qt/rtmp/amf_convert.hpp"
#include "platform/qt/rtmp/rtmp_handles.hpp"
#include "platform/qt/rtmp/rtmp_stream_base.hpp"
#include "platform/qt/rtmp/publish_queue.hpp"

namespace vexa::platform::qt {

namespace {

class PublishedStreamImpl final : public StreamBase<QtPublishedStream> {
 public:
  PublishedStreamImpl(const std::shared_ptr<ConnectionCore>& core, Post post, PublishTap* tap)
      : StreamBase(core, std::move(post)), tap_(tap) {
    queue_.set_discard_margin(discard_margin_s);
    queue_.set_buffer_time(0.1);
    // The kernel tells nothing when it has sent its bytes: Empty waits on this poll then.
    delivery_poll_.setInterval(delivery_poll_ms);
    QObject::connect(&delivery_poll_, &QTimer::timeout, &delivery_poll_,
                     [this] { poll_delivery(); });
    join();
  }

  ~PublishedStreamImpl() override {
    encoder_.reset();
    untap();
    end_on_wire();
    leave();
  }

  // ---- PublishedStream
  void publish(const std::string& name, const std::string& type) override {
    if (dead_ || closed_) return;
    if (publish_sent_) unpublish_on_wire();
    name_ = name;
    type_ = type.empty() ? "live" : type;
    publish_wanted_ = true;
    if (tap_ && !dead_) {
      tapped_ = true;
      tap_->published(this);
    }
    if (stream_id_) send_publish();
  }

  void unpublish() override {
    publish_wanted_ = false;
    untap();
    unpublish_on_wire();
    queue_.clear();
    have_origin_ = false;
  }

  void send(const std::string& handler, const AmfArgs& args) override {
    std::vector<::rtmp::amf::Value> values;
    values.reserve(args.size() + 1);
    values.emplace_back(handler);
    for (const auto& a : args) values.push_back(to_engine(a));
    MediaPacket packet;
    packet.kind = MediaPacket::Kind::data;
    // Data other than @setDataFrame takes the highest audio or video time queued so far, which
    // places it beside the media around it.
    packet.timestamp_ms = handler == "@setDataFrame" ? 0 : last_timestamp_ms_;
    ::rtmp::amf::encode_amf0(values, packet.payload);
    enqueue(std::move(packet));
  }

  void attach_camera(Camera* camera) override {
    // Null never creates an encoder but is still passed to an existing one. The second check is
    // needed because ensure_encoder may leave encoder_ empty, for example without a media bridge.
    if (camera) ensure_encoder();
    if (encoder_) encoder_->attach_camera(camera);
  }

  void attach_microphone(Microphone* microphone) override {
    if (microphone) ensure_encoder();
    if (encoder_) encoder_->attach_microphone(microphone);
  }

  void set_video_settings(const VideoStreamSettings& settings) override {
    if (settings == video_) return;
    video_ = settings;
    if (encoder_) encoder_->set_video_settings(settings);
  }
  VideoStreamSettings video_settings() const override { return video_; }

  void set_buffer_time(double seconds) override { queue_.set_buffer_time(seconds); }
  double buffer_time() const override { return queue_.buffer_time(); }
  double buffer_length() const override {
    auto core = core_.lock();
    return core ? queue_.length_s(core->delivered_bytes()) : queue_.length_s();
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    encoder_.reset();
    untap();
    end_on_wire();
    queue_.clear();
  }

  // ---- QtPublishedStream
  void send_packet(MediaPacket packet) override { enqueue(std::move(packet)); }
  std::size_t queued_bytes() const override { return queue_.bytes(); }
  std::uint64_t dropped_packets() const override { return queue_.dropped(); }
  std::uint64_t encoded_video_packets() const override { return encoded_video_; }
  std::uint64_t encoded_video_frames() const override { return encoded_frames_; }

  // ---- CoreStream
  void on_stream_status(const ::rtmp::StatusEvent& e) override {
    if (e.code == rtmp_code::publish_start) {
      started_ = true;
      // Messages queued before the server agreed can go now, without waiting for another enqueue.
      if (auto core = core_.lock()) core->pump();
    } else if (e.level == "error") {
      started_ = false;
    }
    report({e.level, e.code, e.description});
  }

  bool send_next(::rtmp::ClientSession& session) override {
    if (!started_ || queue_.empty()) return false;
    auto core = core_.lock();
    if (!core) return false;
    // Deliveries since the last look are settled before pop changes the queue.
    if (auto signal = queue_.delivered(core->delivered_bytes())) report_signal(*signal);
    MediaPacket p;
    const auto signal = queue_.pop(p);
    switch (p.kind) {
      case MediaPacket::Kind::audio:
        session.send_audio(stream_id_, p.timestamp_ms, p.payload);
        break;
      case MediaPacket::Kind::video:
        session.send_video(stream_id_, p.timestamp_ms, p.payload);
        break;
      case MediaPacket::Kind::data:
        session.send_data_raw(stream_id_, p.timestamp_ms, p.payload);
        break;
    }
    // Written now, so that its end is known; it counts until the peer has taken it.
    core->flush();
    // The flush has moved this message into the transport's count. If 5000 bytes were written
    // before and it took 1200, the queue is given 6200 as the message's end.
    queue_.written(p.timestamp_ms, core->written_bytes());
    if (signal) report_signal(*signal);
    // Calling start() on a running QTimer restarts its interval, so with a message every 20 ms the
    // 50 ms poll would never fire without the isActive check.
    if (queue_.awaiting_delivery() && !delivery_poll_.isActive()) delivery_poll_.start();
    return true;
  }

  void after_pump(bool sent_any) override {
    if (!sent_any || !on_sent) return;
    post_if_alive(post_, alive_, [this] {
      // Read again in the posted turn, since the owner may have changed or removed the handler
      // meanwhile.
      auto handler = on_sent;
      if (handler) handler();
    });
  }

  void on_connection_end() override {
    dead_ = true;
    started_ = false;
    encoder_.reset();
    untap();
    queue_.clear();
  }

 private:
  static constexpr int delivery_poll_ms = 50;

  void on_stream_ready() override {
    if (publish_wanted_) send_publish();
  }

  void poll_delivery() {
    auto core = core_.lock();
    if (core && !dead_ && !closed_) {
      if (auto signal = queue_.delivered(core->delivered_bytes())) report_signal(*signal);
    }
    // Stops itself once nothing is awaited; send_next starts it again.
    if (!core || !queue_.awaiting_delivery()) delivery_poll_.stop();
  }

  // The encoder lives from the first attach to the end of the stream, so camera and
  // microphone share its clock across detaches.
  void ensure_encoder() {
    auto core = core_.lock();
    if (encoder_ || !core || !core->media() || dead_ || closed_) return;
    encoder_ = core->media()->encoder([this](MediaPacket p) { enqueue_device(std::move(p)); });
    // Settings made before the first attach were only kept in video_, so a new encoder gets them
    // here.
    encoder_->set_video_settings(video_);
  }

  // Device clocks count from anywhere; the stream counts from its first message.
  void enqueue_device(MediaPacket p) {
    if (p.kind == MediaPacket::Kind::video) {
      ++encoded_video_;
      if (classify(p.kind, p.payload) != PacketClass::keep) ++encoded_frames_;
    }
    if (!have_origin_) {
      have_origin_ = true;
      origin_ms_ = p.timestamp_ms;
    }
    p.timestamp_ms = p.timestamp_ms > origin_ms_ ? p.timestamp_ms - origin_ms_ : 0;
    enqueue(std::move(p));
  }

  void enqueue(MediaPacket p) {
    if (dead_ || closed_) return;
    if (p.kind != MediaPacket::Kind::data)
      last_timestamp_ms_ = std::max(last_timestamp_ms_, p.timestamp_ms);
    if (tapped_) tap_->queued(this, p);
    auto core = core_.lock();
    if (core) {
      if (auto signal = queue_.delivered(core->delivered_bytes())) report_signal(*signal);
    }
    if (auto signal = queue_.push(std::move(p), monotonic_ms())) report_signal(*signal);
    if (core) core->pump();
  }

  void send_publish() {
    auto core = up_core();
    if (!core) return;
    auto* session = core->session();
    session->release_stream(name_);
    session->fc_publish(name_);
    session->publish(stream_id_, name_, type_);
    // Marks that there is something to undo on the wire; sending media still waits for started_.
    publish_sent_ = true;
    core->flush();
  }

  void unpublish_on_wire() {
    started_ = false;
    if (!publish_sent_) return;
    // Cleared before the link check, so a publish lost with its link is not undone again later.
    publish_sent_ = false;
    auto core = up_core();
    if (!core) return;
    core->session()->fc_unpublish(name_);
    core->session()->close_stream(stream_id_);
    core->flush();
  }

  void end_on_wire() override {
    // Needs stream_id_ for its close message, so it runs before the id is zeroed below.
    unpublish_on_wire();
    if (!stream_id_) return;
    const auto id = std::exchange(stream_id_, 0);
    auto core = up_core();
    if (!core) return;
    core->session()->delete_stream(id);
    core->flush();
  }

  void untap() {
    if (!tapped_) return;
    tapped_ = false;
    tap_->ended(this);
  }

  void report_signal(PublishQueue::Signal signal) {
    if (signal == PublishQueue::Signal::full) {
      report({"status", std::string(rtmp_code::buffer_full), ""});
      return;
    }
    // Empty reaches its handler a turn after the drain that raised it. On a slow line new media
    // may be waiting to go by then, and a handler that reads the buffer length would find it
    // not empty, with no other Empty to come before the next Full: the send control would never
    // step back up. So Empty is handed on only while the buffer reads empty, else at the next
    // drain.
    post_if_alive(post_, alive_, [this] {
      if (buffer_length() > 0) {
        queue_.rearm_empty();
        if (queue_.awaiting_delivery() && !delivery_poll_.isActive()) delivery_poll_.start();
        return;
      }
      auto handler = on_status;
      if (handler) handler({"status", std::string(rtmp_code::buffer_empty), ""});
    });
  }

  PublishTap* const tap_;
  bool tapped_ = false;  // between publish() and the stream's end
  PublishQueue queue_;
  QTimer delivery_poll_;
  bool publish_wanted_ = false;
  bool publish_sent_ = false;
  bool started_ = false;
  std::string name_;
  std::string type_ = "live";
  VideoStreamSettings video_;
  std::unique_ptr<MediaEncoder> encoder_;
  bool have_origin_ = false;
  std::uint32_t origin_ms_ = 0;
  std::uint64_t encoded_video_ = 0;
  std::uint64_t encoded_frames_ = 0;
  std::uint32_t last_timestamp_ms_ = 0;
};

}  // namespace

std::unique_ptr<QtPublishedStream> make_published_stream(
    const std::shared_ptr<ConnectionCore>& core, Post post, PublishTap* tap) {
  return std::make_unique<PublishedStreamImpl>(core, std::move(post), tap);
}

}  // namespace vexa::platform::qt
