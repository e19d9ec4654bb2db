/*
 * Runs a camera backend on a worker thread for as long as a preview subscriber or a frame sink
 * wants pictures. Settings pass to the capture loop under the mutex; a new mode raises a flag and
 * wakes the loop, which then reopens the backend. Sinks are called directly on the capture thread,
 * while previews are converted to RGBA there and posted to the owner for publishing. A shared
 * token, held weakly by posted work, tells that work whether the device still exists.
 */
#include "media/camera_device.hpp"

#include <algorithm>

namespace vexa::media {

namespace {

// Previews the event thread has not shown yet; more are dropped, not queued.
constexpr int max_previews_in_flight = 2;
constexpr std::int64_t reopen_retry_us = 1'000'000;

}  // namespace

CameraDevice::CameraDevice(std::string name, std::unique_ptr<VideoBackend> backend,
                           PostToOwner post)
    : name_(std::move(name)),
      backend_(std::move(backend)),
      post_(std::move(post)),
      alive_(std::make_shared<Alive>(Alive{this})) {
  feed_.set_on_subscribers_changed([this](std::size_t count) {
    preview_wanted_ = count > 0;
    update_running();
  });
}

CameraDevice::~CameraDevice() {
  // Removed first, so that a change of subscribers cannot start the worker again during
  // destruction.
  feed_.set_on_subscribers_changed(nullptr);
  worker_.stop();
  alive_.reset();  // only now: the capture thread copies it
}

platform::PermissionStatus CameraDevice::permission_status() const { return backend_->access(); }

// Reports the access the backend has at the time of the call. The answer is posted and not given
// inside the call, and it is dropped if the device is destroyed first.
void CameraDevice::request_permission(platform::PermissionAnswer on_answer) {
  const platform::PermissionStatus status = backend_->access();
  std::weak_ptr<Alive> alive = alive_;
  post_([alive, status, on_answer = std::move(on_answer)] {
    if (alive.lock() && on_answer) on_answer(status);
  });
}

void CameraDevice::set_mode(const platform::CaptureMode& mode) {
  {
    std::lock_guard lock(mutex_);
    if (mode == wanted_mode_ && !mode_dirty_) return;
    wanted_mode_ = mode;
    mode_dirty_ = true;
  }
  // Wakes a read in progress, so the loop sees the new mode without waiting for another frame.
  worker_.wake().poke();
}

platform::CaptureMode CameraDevice::mode() const {
  std::lock_guard lock(mutex_);
  // While a change is waiting for the loop, or after a failed open, the requested mode is
  // reported.
  return actual_mode_ && !mode_dirty_ ? *actual_mode_ : wanted_mode_;
}

// Counts the frames stamped within the last second of the capture clock and not relative to the
// newest frame, so a stalled camera falls to 0.
double CameraDevice::current_fps() const {
  const std::int64_t since = capture_clock_us() - 1'000'000;
  std::lock_guard lock(mutex_);
  return static_cast<double>(std::count_if(frame_times_us_.begin(), frame_times_us_.end(),
                                           [since](std::int64_t t) { return t > since; }));
}

void CameraDevice::set_quality(std::int64_t bandwidth_bytes_per_s, int quality) {
  std::lock_guard lock(mutex_);
  bandwidth_bytes_per_s_ = std::max<std::int64_t>(0, bandwidth_bytes_per_s);
  quality_ = std::clamp(quality, 0, 100);
}

std::int64_t CameraDevice::bandwidth_bytes_per_s() const {
  std::lock_guard lock(mutex_);
  return bandwidth_bytes_per_s_;
}

int CameraDevice::quality() const {
  std::lock_guard lock(mutex_);
  return quality_;
}

void CameraDevice::set_key_frame_interval(int frames) {
  std::lock_guard lock(mutex_);
  // Zero or a negative interval becomes 1.
  keyframe_interval_ = std::clamp(frames, 1, 3600);
}

int CameraDevice::key_frame_interval() const {
  std::lock_guard lock(mutex_);
  return keyframe_interval_;
}

CameraEncodeSettings CameraDevice::encode_settings() const {
  std::lock_guard lock(mutex_);
  CameraEncodeSettings s;
  s.bandwidth_bytes_per_s = bandwidth_bytes_per_s_;
  s.quality = quality_;
  s.keyframe_interval = keyframe_interval_;
  // The rate the backend really opened with takes precedence, as it may differ from the requested
  // one.
  s.fps = actual_mode_ ? actual_mode_->fps : wanted_mode_.fps;
  return s;
}

void CameraDevice::add_sink(std::shared_ptr<VideoFrameSink> sink) {
  sinks_.add(std::move(sink));
  update_running();
}

void CameraDevice::remove_sink(const VideoFrameSink* sink) {
  sinks_.remove(sink);
  update_running();
}

// Must follow each change to preview_wanted_ or the sinks, since it alone starts and stops the
// worker outside destruction. When the worker already matches the demand it does nothing.
void CameraDevice::update_running() {
  const bool wanted = preview_wanted_ || !sinks_.empty();
  if (wanted && !worker_.running()) {
    {
      std::lock_guard lock(mutex_);
      mode_dirty_ = true;  // open the backend afresh
    }
    worker_.start([this] { capture_loop(); });
  } else if (!wanted && worker_.running()) {
    // Stopped before the cleanup, as the capture thread adds frame times, and without holding the
    // mutex, which the loop needs on its way to the exit.
    worker_.stop();
    feed_.clear_latest();
    std::lock_guard lock(mutex_);
    frame_times_us_.clear();
  }
}

void CameraDevice::capture_loop() {
  Wake& wake = worker_.wake();
  bool open = false;
  while (!wake.stop_requested()) {
    platform::CaptureMode wanted;
    bool reopen = false;
    {
      std::lock_guard lock(mutex_);
      reopen = mode_dirty_;
      // Cleared under the same lock that copies the mode. A set_mode arriving during the open
      // below raises the flag again, and the next pass reopens.
      mode_dirty_ = false;
      wanted = wanted_mode_;
    }
    if (reopen || !open) {
      if (open) backend_->close();
      // Opened outside the lock, so a slow device does not block the getters and setters.
      const auto actual = backend_->open(wanted);
      open = actual.has_value();
      {
        std::lock_guard lock(mutex_);
        actual_mode_ = actual;
      }
      if (!open) {
        // open stays false, so the next pass tries again even when no new mode was set.
        wake.sleep_until(capture_clock_us() + reopen_retry_us);
        continue;
      }
    }
    auto raw = backend_->read(wake);
    if (!raw) continue;  // woken for new settings or to stop, or the device failed
    note_frame_time(raw->capture_us);
    // Has to come before the frame is moved into the shared one for the sinks.
    if (preview_wanted_) deliver_preview(*raw);
    // Delivery works on a copy of the sink list, so a sink removed meanwhile can still receive
    // this frame.
    const auto sinks = sinks_.snapshot();
    if (sinks.empty()) continue;
    CapturedFrame captured{share(std::move(raw->frame)), raw->capture_us, raw->frame_number};
    for (const auto& sink : sinks) sink->on_video_frame(captured);
  }
  if (open) backend_->close();
}

void CameraDevice::note_frame_time(std::int64_t capture_us) {
  std::lock_guard lock(mutex_);
  frame_times_us_.push_back(capture_us);
  // Two seconds are kept, more than the one second current_fps counts.
  while (!frame_times_us_.empty() && frame_times_us_.front() < capture_us - 2'000'000)
    frame_times_us_.pop_front();
}

void CameraDevice::deliver_preview(const RawVideoFrame& raw) {
  if (previews_in_flight_ >= max_previews_in_flight) return;
  const AVFrame* f = raw.frame.get();
  auto picture = std::make_shared<platform::Picture>();
  picture->width = f->width;
  picture->height = f->height;
  picture->timestamp_ms = raw.capture_us / 1000;
  // sws_getCachedContext reuses the old context or frees it itself, so ownership is released to
  // it; keeping the pointer would free it twice.
  preview_scaler_.reset(sws_getCachedContext(
      preview_scaler_.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
      f->width, f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!preview_scaler_) return;
  scale_to_rgba(preview_scaler_.get(), *f, picture->rgba);
  ++previews_in_flight_;
  std::weak_ptr<Alive> alive = alive_;
  post_([alive, picture = std::shared_ptr<const platform::Picture>(std::move(picture))] {
    auto self = alive.lock();
    if (!self) return;
    --self->camera->previews_in_flight_;
    // A preview posted before the worker stopped must not refill the feed after update_running has
    // cleared it. The in-flight count is lowered either way.
    if (self->camera->worker_.running()) self->camera->feed_.publish(picture);
  });
}

}  // namespace vexa::media
