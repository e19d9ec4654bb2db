#pragma once
// The position sensor through QtPositioning. Most desktops have none: then available() is false
// ("no sensor"). The synthetic source is chosen instead with --synthetic-devices or the
// installation setting "synthetic_position". The source is looked for on first use,
// not at start-up.
//
// The synthetic source replays a generated NMEA log (one fix a second, without end) through
// QtPositioning's own NMEA reader: it starts at the test position below at the time it is
// opened and walks slowly north-east, so a receiver sees a position that changes a little
// between updates.

#include <QDateTime>
#include <QObject>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

class QGeoPositionInfoSource;

namespace vexa::platform::qt {

// The synthetic walk replaces the machine's source outright rather than standing in where it
// has none: the geoclue2 plugin is a default source on most desktops even when no locating
// service runs behind it, and then simply never reports.
enum class PositionChoice {
  system = 1,      // the machine's default source; none when it has none
  synthetic_only,  // tests and demonstrations
};

// The synthetic walk: fix n (n seconds after the start) is at start + n * step, at 40 m.
inline constexpr double synthetic_start_latitude = 35.681236;
inline constexpr double synthetic_start_longitude = 139.767125;
inline constexpr double synthetic_step_degrees = 0.00001;  // about 1 m a second north and east
inline constexpr double synthetic_altitude_m = 40.0;

// The NMEA sentences (GGA, RMC, each ending in CR LF) of fix n of a walk started at `start` (UTC).
std::string synthetic_nmea_fix(const QDateTime& start, int n);

class QtPositionSensor : public PositionSensor {
 public:
  explicit QtPositionSensor(PositionChoice choice = PositionChoice::system);
  ~QtPositionSensor() override;
  bool available() const override;
  bool permission_refused() const override { return refused_; }
  // Granted when there is a sensor to open and it has not refused us.
  PermissionStatus permission_status() const override;
  void request_permission(PermissionAnswer on_answer) override;
  void start(int interval_ms) override;
  void stop() override;

  // Before first use: which source to look for.
  void choose(PositionChoice choice) { choice_ = choice; }
  // Whether the source in use is the synthetic one (looks for the source first).
  bool synthetic() const;

 private:
  QGeoPositionInfoSource* source() const;
  QGeoPositionInfoSource* make_synthetic_source() const;

  PositionChoice choice_;
  mutable bool looked_ = false;
  mutable bool synthetic_ = false;
  mutable QGeoPositionInfoSource* source_ = nullptr;
  mutable bool broken_ = false;
  bool refused_ = false;
  std::unique_ptr<QObject> context_;
};

}  // namespace vexa::platform::qt
