/*
 * Paints the latest picture of a source, stretched over the widget, and forwards surface geometry,
 * transparency and visibility to the model element. attach subscribes to the source's feed; each
 * picture delivered replaces picture_ and asks for a repaint. The setters do not touch the widget
 * itself, since the model holds those values.
 */
#include "ui/qt/video_widget.hpp"

#include <QImage>
#include <QPainter>

#include "ui/qt/stage.hpp"

namespace vexa::stage {

VideoWidget::VideoWidget(Stage& stage, ui::Element& element) : ElementWidget(stage, element) {
  // paintEvent fills the whole widget with black first, so Qt need not erase the background before
  // it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidget::attach(platform::PictureSource& source) {
  auto& feed = source.picture_feed();
  subscription_ = feed.subscribe([this](const std::shared_ptr<const platform::Picture>& picture) {
    picture_ = picture;
    update();
  });
  // Takes up a picture the feed already holds, which would otherwise not show until the next one
  // arrived.
  picture_ = feed.latest();
  update();
}

void VideoWidget::detach() {
  subscription_.reset();
  clear();
}

void VideoWidget::clear() {
  picture_.reset();
  update();
}

void VideoWidget::set_rect(const platform::SurfaceRect& r) {
  element_.set_rect({r.x, r.y, r.width, r.height});
}

platform::SurfaceRect VideoWidget::rect() const {
  return {element_.x(), element_.y(), element_.width(), element_.height()};
}

void VideoWidget::set_alpha(double alpha) { element_.set_alpha(alpha); }
double VideoWidget::alpha() const { return element_.alpha(); }

void VideoWidget::set_stacking_order(int order) {
  auto& screen = stage_.screen();
  const auto& stack = screen.stacking_order();
  // Only top-level elements have a place in the stack, so a child element or a position outside it
  // is ignored. Otherwise the two elements trade places and the rest keep theirs.
  if (element_.parent() || order < 0 || order >= static_cast<int>(stack.size())) return;
  ui::Element* there = stack[static_cast<std::size_t>(order)];
  if (there != &element_) screen.swap_depths(element_, *there);
}

int VideoWidget::stacking_order() const { return stage_.screen().depth(element_); }

void VideoWidget::set_visible(bool visible) { element_.set_visible(visible); }
bool VideoWidget::visible() const { return element_.visible(); }

void VideoWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QWidget::rect(), Qt::black);
  const auto picture = picture_;  // keeps the pixels alive while drawing
  if (!picture || picture->width <= 0 || picture->height <= 0 ||
      picture->rgba.size() < static_cast<std::size_t>(picture->width) *
                                 static_cast<std::size_t>(picture->height) * 4) {
    return;
  }
  // QImage wraps these bytes without copying them, hence the size check above: 640 by 480 needs
  // 1,228,800 bytes.
  const QImage image(picture->rgba.data(), picture->width, picture->height, picture->width * 4,
                     QImage::Format_RGBA8888);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QWidget::rect(), image);
}

}  // namespace vexa::stage
