#pragma once
// Pictures and the surfaces that show them: a camera preview or a played stream's picture.
// Everything here is used on the event thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::platform {

// One decoded or captured picture, RGBA 8888, rows packed (stride = 4 * width).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  std::int64_t timestamp_ms = 0;  // media time of the picture
};

using PictureHandler = std::function<void(const std::shared_ptr<const Picture>&)>;

// A source publishes pictures to any number of subscribers. A subscription ends when its
// handle is destroyed; it may outlive the feed, so a closed stream leaves no dangling handler.
class PictureFeed {
  struct Shared {
    std::map<int, PictureHandler> handlers;
    int next_id = 1;
    std::shared_ptr<const Picture> latest;
    std::function<void(std::size_t subscribers)> on_subscribers_changed;
  };

 public:
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<Shared> shared, int id) : shared_(std::move(shared)), id_(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        shared_ = std::move(other.shared_);
        id_ = std::exchange(other.id_, 0);
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
      if (auto shared = shared_.lock(); shared && id_ != 0) {
        shared->handlers.erase(id_);
        if (shared->on_subscribers_changed) shared->on_subscribers_changed(shared->handlers.size());
      }
      shared_.reset();
      id_ = 0;
    }
    bool active() const { return id_ != 0 && !shared_.expired(); }

   private:
    std::weak_ptr<Shared> shared_;
    int id_ = 0;
  };

  PictureFeed() : shared_(std::make_shared<Shared>()) {}
  PictureFeed(const PictureFeed&) = delete;
  PictureFeed& operator=(const PictureFeed&) = delete;

  [[nodiscard]] Subscription subscribe(PictureHandler handler) {
    const int id = shared_->next_id++;
    shared_->handlers.emplace(id, std::move(handler));
    if (shared_->on_subscribers_changed) shared_->on_subscribers_changed(shared_->handlers.size());
    return Subscription(shared_, id);
  }

  void publish(std::shared_ptr<const Picture> picture) {
    shared_->latest = picture;
    // A handler may unsubscribe others (or itself) while we walk the list.
    std::vector<int> ids;
    for (const auto& [id, handler] : shared_->handlers) ids.push_back(id);
    auto keep = shared_;
    for (int id : ids) {
      auto it = keep->handlers.find(id);
      if (it == keep->handlers.end()) continue;
      PictureHandler handler = it->second;
      handler(picture);
    }
  }

  // Forget the last picture (a stream that stopped, a camera that was switched off).
  void clear_latest() { shared_->latest.reset(); }
  std::shared_ptr<const Picture> latest() const { return shared_->latest; }
  std::size_t subscriber_count() const { return shared_->handlers.size(); }

  // The source learns when it is watched, so it can stop work nobody looks at.
  void set_on_subscribers_changed(std::function<void(std::size_t)> callback) {
    shared_->on_subscribers_changed = std::move(callback);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// Anything a surface can show: cameras (platform/capture.hpp) and played streams.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual PictureFeed& picture_feed() = 0;
};

struct SurfaceRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SurfaceRect&) const = default;
};

// A rectangle of the screen that shows one picture source at a time.
class VideoSurface {
 public:
  virtual ~VideoSurface() = default;
  // Shows source's pictures from now on, replacing any previous source.
  virtual void attach(PictureSource& source) = 0;
  // Stops showing the source and clears the picture.
  virtual void detach() = 0;
  // Clears the picture shown; an attached source keeps delivering new ones.
  virtual void clear() = 0;
  virtual bool attached() const = 0;

  virtual void set_rect(const SurfaceRect& rect) = 0;
  virtual SurfaceRect rect() const = 0;
  virtual void set_alpha(double alpha) = 0;  // 0 transparent .. 1 opaque
  virtual double alpha() const = 0;
  virtual void set_stacking_order(int order) = 0;  // a higher order is drawn above a lower one
  virtual int stacking_order() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool visible() const = 0;
};

// The surfaces of the screen, by the name of their video-surface element ("videoCamera").
class VideoSurfaces {
 public:
  virtual ~VideoSurfaces() = default;
  virtual VideoSurface* surface(std::string_view name) = 0;  // null: no such surface
};

}  // namespace vexa::platform
