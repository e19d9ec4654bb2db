#pragma once
// A video surface without drawing: it holds the picture to show and where to show it, and says
// when either changed. A toolkit's view (the Qt stage) paints picture() inside rect(); tests read
// the same state.

#include <functional>
#include <memory>

#include "platform/video_surface.hpp"

namespace vexa::media {

class PictureSurface final : public platform::VideoSurface {
 public:
  void attach(platform::PictureSource& source) override;
  void detach() override;
  void clear() override;
  bool attached() const override { return subscription_.active(); }

  void set_rect(const platform::SurfaceRect& rect) override;
  platform::SurfaceRect rect() const override { return rect_; }
  void set_alpha(double alpha) override;
  double alpha() const override { return alpha_; }
  void set_stacking_order(int order) override;
  int stacking_order() const override { return stacking_order_; }
  void set_visible(bool visible) override;
  bool visible() const override { return visible_; }

  // The picture to paint; null when cleared or nothing arrived yet.
  const std::shared_ptr<const platform::Picture>& picture() const { return picture_; }
  // Called after every change of picture or placement (owner thread).
  std::function<void()> on_changed;

 private:
  void changed() {
    if (on_changed) on_changed();
  }

  platform::PictureFeed::Subscription subscription_;
  std::shared_ptr<const platform::Picture> picture_;
  platform::SurfaceRect rect_;
  double alpha_ = 1.0;
  int stacking_order_ = 0;
  bool visible_ = true;
};

}  // namespace vexa::media
