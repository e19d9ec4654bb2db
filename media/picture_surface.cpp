/*
 * Holds a surface's picture and placement and calls changed() after each update, whether it comes
 * from a setter or from the subscribed feed.
 */
#include "media/picture_surface.hpp"

#include <algorithm>

namespace vexa::media {

void PictureSurface::attach(platform::PictureSource& source) {
  platform::PictureFeed& feed = source.picture_feed();
  // Show at once what the source last had (a running camera), then every new picture.
  picture_ = feed.latest();
  subscription_ = feed.subscribe([this](const std::shared_ptr<const platform::Picture>& p) {
    picture_ = p;
    changed();
  });
  changed();
}

void PictureSurface::detach() {
  // Unsubscribes first, so the feed has no subscription left when the picture is dropped.
  subscription_.reset();
  picture_.reset();
  changed();
}

// Keeps the subscription, so the feed's next picture shows again.
void PictureSurface::clear() {
  picture_.reset();
  changed();
}

void PictureSurface::set_rect(const platform::SurfaceRect& rect) {
  rect_ = rect;
  changed();
}

void PictureSurface::set_alpha(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  changed();
}

void PictureSurface::set_stacking_order(int order) {
  stacking_order_ = order;
  changed();
}

void PictureSurface::set_visible(bool visible) {
  visible_ = visible;
  changed();
}

}  // namespace vexa::media
