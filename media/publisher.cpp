/*
 * Encodes captured frames and delivers the packets to a handler on the owner thread. Video goes
 * from the camera through a short queue to a worker thread with its own encoder; audio is encoded
 * inside the sink call. Both post batches through Shared, which lives on as long as a pipeline
 * still holds it. Attaching or detaching raises a generation number, and a batch that carries an
 * older number is discarded when its task runs.
 */
#include "media/publisher.hpp"

#include <algorithm>

#include "media/audio_encoder.hpp"
#include "media/camera_device.hpp"
#include "media/capture_clock.hpp"
#include "media/microphone_device.hpp"
#include "media/video_encoder.hpp"

namespace vexa::media {

namespace {

// Frames waiting for the encoder; when it falls further behind the oldest is dropped, so
// latency stays bounded on a slow machine.
constexpr std::size_t max_queued_frames = 3;

}  // namespace

// State the worker threads and the owner share. The handler is touched on the owner thread only.
struct Publisher::Shared {
  PostToOwner post;
  std::int64_t origin_us = 0;  // media time 0 on the capture clock
  PacketHandler handler;
  // Bumped on the owner thread at every attach and detach: what an earlier pipeline encoded but
  // the owner had not handed over yet is dropped, so nothing is sent after a detach.
  std::uint64_t video_generation = 0;
  std::uint64_t audio_generation = 0;
  std::atomic<std::uint64_t> video_frames{0};
  std::atomic<std::uint64_t> video_dropped{0};
  std::atomic<std::uint64_t> audio_packets{0};

  // A capture from before the origin gives 0 instead of wrapping; with origin 5,000,000 a capture
  // at 5,040,500 gives 40.
  std::uint32_t media_ms(std::int64_t capture_us) const {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, (capture_us - origin_us) / 1000));
  }

  // Hands packets over in one task, so their order is kept.
  void deliver(std::vector<Packet> packets, std::uint64_t generation) {
    if (packets.empty()) return;
    std::weak_ptr<Shared> weak = self;
    post([weak, generation, packets = std::move(packets)] {
      auto shared = weak.lock();
      if (!shared || !shared->handler) return;
      // The first packet picks the generation to compare with, so a batch must not mix audio and
      // video.
      const bool video = packets.front().kind == PacketKind::video;
      if (generation != (video ? shared->video_generation : shared->audio_generation)) return;
      for (const Packet& p : packets) {
        // The handler may detach or drop the stream; stop once it did.
        if (!shared->handler) return;
        // The copy keeps the callable alive during its own call, in case it replaces or clears the
        // handler.
        PacketHandler handler = shared->handler;
        handler(p);
      }
    });
  }

  // Weak, since a strong reference to itself would keep Shared from being freed. The Publisher
  // constructor sets it before any pipeline exists.
  std::weak_ptr<Shared> self;
};

class Publisher::VideoPipeline final : public VideoFrameSink {
 public:
  // Reads the generation on the owner thread, after attach_camera() raised it. The worker uses the
  // camera pointer, so the device must stay alive until stop() returns.
  VideoPipeline(std::shared_ptr<Shared> shared, CameraDevice* camera,
                platform::VideoStreamSettings settings)
      : shared_(std::move(shared)),
        camera_(camera),
        generation_(shared_->video_generation),
        settings_(settings) {
    thread_ = std::thread([this] { run(); });
  }

  ~VideoPipeline() override { stop(); }

  // Can be called twice, as attach_camera() and then the destructor do. Frames still queued are
  // abandoned, since run() tests stopping_ before it takes one.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void set_settings(const platform::VideoStreamSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }

  void on_video_frame(const CapturedFrame& frame) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(frame);
      while (queue_.size() > max_queued_frames) {
        queue_.pop_front();
        ++shared_->video_dropped;
      }
    }
    cv_.notify_one();
  }

 private:
  void run() {
    VideoEncoder encoder;
    std::uint64_t dropped_by_limit = 0;
    for (;;) {
      CapturedFrame frame;
      platform::VideoStreamSettings settings;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        frame = std::move(queue_.front());
        queue_.pop_front();
        settings = settings_;
      }
      const CameraEncodeSettings cam = camera_->encode_settings();
      VideoEncoderConfig config;
      config.stream = settings;
      config.width = frame.frame->width;
      config.height = frame.frame->height;
      config.fps = cam.fps;
      config.keyframe_interval = cam.keyframe_interval;
      config.bandwidth_bytes_per_s = cam.bandwidth_bytes_per_s;
      config.quality = cam.quality;
      encoder.configure(config);
      std::vector<Packet> packets;
      if (!encoder.encode(*frame.frame, shared_->media_ms(frame.capture_us), false, packets))
        continue;
      // dropped_frames() is taken as a running total; drops during an encode that returned false
      // are added after the next one that succeeds.
      if (encoder.dropped_frames() != dropped_by_limit) {
        shared_->video_dropped += encoder.dropped_frames() - dropped_by_limit;
        dropped_by_limit = encoder.dropped_frames();
      }
      for (const Packet& p : packets) {
        if (!p.is_sequence_header) ++shared_->video_frames;
      }
      shared_->deliver(std::move(packets), generation_);
    }
  }

  const std::shared_ptr<Shared> shared_;
  CameraDevice* const camera_;
  const std::uint64_t generation_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<CapturedFrame> queue_;
  platform::VideoStreamSettings settings_;
  bool stopping_ = false;
  std::thread thread_;
};

// Audio is cheap to encode: it runs on the microphone's thread.
class Publisher::AudioPipeline final : public AudioFrameSink {
 public:
  explicit AudioPipeline(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), generation_(shared_->audio_generation) {}

  void on_audio_frame(const CapturedAudio& audio) override {
    encoder_.configure(audio.encoder);
    std::vector<Packet> packets;
    // Keeps the fraction of a millisecond: a capture 10,500 us after the origin starts at 10.5.
    const double first_ms = static_cast<double>(audio.capture_us - shared_->origin_us) / 1000.0;
    if (!encoder_.encode(audio.samples, first_ms, packets)) return;
    shared_->audio_packets += packets.size();
    shared_->deliver(std::move(packets), generation_);
  }

 private:
  const std::shared_ptr<Shared> shared_;
  const std::uint64_t generation_;
  AudioEncoder encoder_;
};

Publisher::Publisher(PostToOwner post) : shared_(std::make_shared<Shared>()) {
  shared_->post = std::move(post);
  shared_->origin_us = capture_clock_us();
  shared_->self = shared_;
}

// Must run on the owner thread while the attached devices still exist, because detaching calls
// into them. Clearing the handler silences tasks that are already posted.
Publisher::~Publisher() {
  attach_camera(nullptr);
  attach_microphone(nullptr);
  shared_->handler = nullptr;
}

void Publisher::set_packet_handler(PacketHandler handler) { shared_->handler = std::move(handler); }

void Publisher::set_video_settings(const platform::VideoStreamSettings& settings) {
  settings_ = settings;
  if (video_) video_->set_settings(settings);
}

void Publisher::attach_camera(platform::Camera* camera) {
  // Raised first, even when the same camera comes back: batches stamped 1 no longer match once
  // this is 2, and the new pipeline takes 2 as its own.
  ++shared_->video_generation;
  if (video_) {
    if (auto* device = dynamic_cast<CameraDevice*>(camera_)) device->remove_sink(video_.get());
    // Stopped explicitly, since reset() runs the destructor only if nothing else holds the
    // pipeline; the worker must be done with the old camera before this method returns.
    video_->stop();
    video_.reset();
  }
  camera_ = nullptr;
  auto* device = dynamic_cast<CameraDevice*>(camera);
  if (!device) return;
  camera_ = camera;
  video_ = std::make_shared<VideoPipeline>(shared_, device, settings_);
  device->add_sink(video_);
}

void Publisher::attach_microphone(platform::Microphone* microphone) {
  ++shared_->audio_generation;
  if (audio_) {
    if (auto* device = dynamic_cast<MicrophoneDevice*>(microphone_))
      device->remove_sink(audio_.get());
    // There is no thread to join here: a sink call still in progress can only post a batch with
    // the old generation.
    audio_.reset();
  }
  microphone_ = nullptr;
  auto* device = dynamic_cast<MicrophoneDevice*>(microphone);
  if (!device) return;
  microphone_ = microphone;
  audio_ = std::make_shared<AudioPipeline>(shared_);
  device->add_sink(audio_);
}

PublisherStats Publisher::stats() const {
  return {shared_->video_frames.load(), shared_->video_dropped.load(),
          shared_->audio_packets.load()};
}

}  // namespace vexa::media
