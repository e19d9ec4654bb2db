// The synthetic position walk through QtPositioning's NMEA reader: what a client with
// --synthetic-devices reports, fix by fix, in real time.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <cmath>
#include <vector>

#include "platform/qt/desktop/position_sensor.hpp"

namespace vexa::stage::test {
namespace {

using platform::qt::PositionChoice;
using platform::qt::QtPositionSensor;

TEST(SyntheticPosition, StartsAtTheTestPositionAndWalksOneStepASecond) {
  QtPositionSensor sensor(PositionChoice::synthetic_only);
  ASSERT_TRUE(sensor.available());
  EXPECT_TRUE(sensor.synthetic());
  EXPECT_EQ(sensor.permission_status(), platform::PermissionStatus::granted);

  std::vector<platform::Position> fixes;
  sensor.on_update = [&fixes](const platform::Position& p) { fixes.push_back(p); };
  const double started_ms = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  sensor.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixes.size() >= 3; }, 6000)) << fixes.size() << " fixes";
  sensor.stop();

  const auto& first = fixes.front();
  EXPECT_NEAR(first.latitude, platform::qt::synthetic_start_latitude, 1e-6);
  EXPECT_NEAR(first.longitude, platform::qt::synthetic_start_longitude, 1e-6);
  EXPECT_DOUBLE_EQ(first.altitude, platform::qt::synthetic_altitude_m);
  // Whole seconds of the wall clock at the start.
  EXPECT_NEAR(first.timestamp_ms, started_ms, 1500);
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    SCOPED_TRACE(i);
    // Each update is a new fix, one second and one step north-east of the one before.
    EXPECT_DOUBLE_EQ(fixes[i].timestamp_ms - fixes[i - 1].timestamp_ms, 1000);
    EXPECT_NEAR(fixes[i].latitude - fixes[i - 1].latitude, platform::qt::synthetic_step_degrees,
                1e-7);
    EXPECT_NEAR(fixes[i].longitude - fixes[i - 1].longitude, platform::qt::synthetic_step_degrees,
                1e-7);
    // About 1.4 m/s towards the north-east, as a walker goes.
    EXPECT_NEAR(fixes[i].speed, 1.43, 0.02);
    EXPECT_NEAR(fixes[i].heading, 39.1, 0.2);
  }
}

TEST(SyntheticPosition, SentencesCarryTheirChecksum) {
  const QDateTime start(QDate(2026, 12, 23), QTime(23, 59, 59), Qt::UTC);
  // The second fix falls on the next day: RMC's date follows.
  const std::string fix = platform::qt::synthetic_nmea_fix(start, 1);
  EXPECT_EQ(fix.substr(0, fix.find("\r\n")),
            "$GPGGA,000000.00,3540.87476,N,13946.02810,E,1,08,0.9,40.0,M,0.0,M,,*63");
  EXPECT_NE(fix.find(",241226,,,A*"), std::string::npos) << fix;
}

}  // namespace
}  // namespace vexa::stage::test
