/*
 * Walks one surface through attach, clear, property changes and detach on a synthetic camera. The
 * owner queue has to be pumped for pictures to arrive, so each wait for one goes through
 * pump_until with a two-second limit, and a last pump after the detach checks that nothing more
 * comes.
 */
#include "media/picture_surface.hpp"

#include <gtest/gtest.h>

#include "media/capture_service.hpp"
#include "media/test_pattern.hpp"
#include "media_test_support.hpp"

namespace vexa::media {
namespace {

TEST(PictureSurface, ShowsTheAttachedCameraAndClearsOnDetach) {
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster(), DeviceChoice::synthetic_only);
  platform::Camera& camera = *service.camera(0);
  camera.set_mode({320, 180, 30, platform::SizePriority::keep_size});
  PictureSurface surface;
  int changes = 0;
  surface.on_changed = [&] { ++changes; };

  surface.attach(camera);  // a preview starts the camera
  EXPECT_TRUE(surface.attached());
  ASSERT_TRUE(owner.pump_until([&] { return surface.picture() != nullptr; }, 2000));
  EXPECT_EQ(surface.picture()->width, 320);
  EXPECT_TRUE(read_pattern_stamp(*surface.picture()).has_value());

  surface.clear();  // the picture goes, the camera keeps feeding
  EXPECT_EQ(surface.picture(), nullptr);
  ASSERT_TRUE(owner.pump_until([&] { return surface.picture() != nullptr; }, 2000));

  surface.set_rect({10, 20, 320, 180});
  // The surface holds alpha to at most 1, so 1.5 reads back as 1.0.
  surface.set_alpha(1.5);
  surface.set_stacking_order(3);
  EXPECT_EQ(surface.rect(), (platform::SurfaceRect{10, 20, 320, 180}));
  EXPECT_EQ(surface.alpha(), 1.0);
  EXPECT_EQ(surface.stacking_order(), 3);

  surface.detach();
  EXPECT_FALSE(surface.attached());
  EXPECT_EQ(surface.picture(), nullptr);
  EXPECT_FALSE(static_cast<CameraDevice&>(camera).capturing());  // nobody watches any more
  // Counted after the detach, which may itself report a change; only calls arriving later break
  // the expectation.
  const int after_detach = changes;
  owner.pump_for(200);
  EXPECT_EQ(changes, after_detach);
  EXPECT_EQ(surface.picture(), nullptr);
}

}  // namespace
}  // namespace vexa::media
