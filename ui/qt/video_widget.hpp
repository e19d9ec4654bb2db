#pragma once
// A video-surface element: shows the pictures of a camera or a played stream. Its place, size,
// transparency, visibility and stacking are the element's own, so the controller may move the
// element or the surface and both stay one.

#include <memory>

#include "platform/video_surface.hpp"
#include "ui/qt/element_widget.hpp"

namespace vexa::stage {

class VideoWidget : public ElementWidget, public platform::VideoSurface {
 public:
  VideoWidget(Stage& stage, ui::Element& element);

  void attach(platform::PictureSource& source) override;
  void detach() override;
  void clear() override;
  bool attached() const override { return subscription_.active(); }

  void set_rect(const platform::SurfaceRect& rect) override;
  platform::SurfaceRect rect() const override;
  void set_alpha(double alpha) override;
  double alpha() const override;
  void set_stacking_order(int order) override;
  int stacking_order() const override;
  void set_visible(bool visible) override;
  bool visible() const override;

  const platform::Picture* picture() const { return picture_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::PictureFeed::Subscription subscription_;
  std::shared_ptr<const platform::Picture> picture_;
};

}  // namespace vexa::stage
