/*
 * Delivers positions from the system's default Qt source or from a synthetic walk, both through
 * the same signal handlers. The synthetic walk is NMEA text produced on demand by a device and
 * parsed by Qt's own reader, so it takes the same route as a real receiver's log. source() makes
 * the source on first use and keeps the outcome; the queries and start() go through it, while
 * stop() and the destructor touch only a source that already exists. Errors reported by the source
 * set flags that later change the answers on availability and permission.
 */
#include "platform/qt/desktop/position_sensor.hpp"

#include <QGeoPositionInfoSource>
#include <QIODevice>
#include <QNmeaPositionInfoSource>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <numbers>

namespace vexa::platform::qt {
namespace {

template <class... A>
std::string printed(const char* format, A... args) {
  // snprintf returns the length it wanted, or a negative value on failure. Clamping to 0..159
  // keeps the string inside text: a result of 200 characters is cut to 159, a failure gives an
  // empty string.
  char text[160];
  const int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text,
                     static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

// "ddmm.mmmmm,N" / "dddmm.mmmmm,E" from decimal degrees.
std::string nmea_angle(double degrees, int degree_digits, char positive, char negative) {
  // Whole degrees and minutes are printed side by side: 52.5 with two digits gives "5230.00000,N",
  // and -0.25 with three digits gives "00015.00000,W". The sign survives only as the letter.
  const double a = std::abs(degrees);
  const int whole = static_cast<int>(a);
  return printed("%0*d%08.5f,%c", degree_digits, whole, (a - whole) * 60.0,
                 degrees < 0 ? negative : positive);
}

// The checksum is the XOR of the characters between "$" and "*", as two hex digits: the body "AB"
// gives 41 xor 42 = 03, so "$AB*03".
std::string with_checksum(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return "$" + body + printed("*%02X\r\n", static_cast<unsigned>(sum));
}

// An endless NMEA log, made as it is read. Sequential, so the reader takes it line by line.
class SyntheticNmeaDevice : public QIODevice {
 public:
  explicit SyntheticNmeaDevice(QObject* parent)
      : QIODevice(parent), start_(QDateTime::currentDateTimeUtc()) {
    // Whole seconds, so that the fixes' times are exact in the sentences.
    start_.setTime(QTime(start_.time().hour(), start_.time().minute(), start_.time().second()));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  // Reports a megabyte beyond the text at hand, since readData() can make more at any time and the
  // reader must not take the log for finished.
  qint64 bytesAvailable() const override { return pending_.size() + (1 << 20); }

 protected:
  qint64 readData(char* data, qint64 max_size) override {
    // Fixes are added whole until the request is covered; what is left over stays in pending_ for
    // the next read, so sentences continue unbroken across reads. The full size is returned each
    // time, so the log has no end.
    while (static_cast<qint64>(pending_.size()) < max_size)
      pending_ += synthetic_nmea_fix(start_, next_++);
    const auto n = static_cast<std::size_t>(max_size);
    std::memcpy(data, pending_.data(), n);
    pending_.erase(0, n);
    return max_size;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QDateTime start_;
  int next_ = 0;
  std::string pending_;
};

}  // namespace

std::string synthetic_nmea_fix(const QDateTime& start, int n) {
  // Fix n lies n seconds after start and n steps along the walk, so the same arguments give the
  // same text.
  const QDateTime at = start.addSecs(n);
  const double lat = synthetic_start_latitude + n * synthetic_step_degrees;
  const double lon = synthetic_start_longitude + n * synthetic_step_degrees;
  // Ground speed and course of the walk, from the metres one step covers.
  const double metres_per_degree = 111'320.0;
  const double north_m = synthetic_step_degrees * metres_per_degree;
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it covers half
  // the metres of a degree of latitude.
  const double east_m =
      synthetic_step_degrees * metres_per_degree * std::cos(lat * std::numbers::pi / 180.0);
  // One step takes one second, so its length in metres is also the speed in m/s; 5 m give 5 * 3600
  // / 1852 = 9.72 knots.
  const double knots = std::hypot(north_m, east_m) * 3600.0 / 1852.0;
  // With east as the first argument the angle runs clockwise from north, as a course does: equal
  // parts give 45 degrees.
  const double course = std::atan2(east_m, north_m) * 180.0 / std::numbers::pi;
  const std::string time = at.toString("hhmmss.00").toStdString();
  const std::string where = nmea_angle(lat, 2, 'N', 'S') + "," + nmea_angle(lon, 3, 'E', 'W');
  // Both sentences carry the same time, so the reader can join them into one fix: GGA brings the
  // altitude, RMC the date, speed and course.
  return with_checksum("GPGGA," + time + "," + where +
                       printed(",1,08,0.9,%.1f,M,0.0,M,,", synthetic_altitude_m)) +
         with_checksum("GPRMC," + time + ",A," + where + printed(",%.2f,%.1f,", knots, course) +
                       at.toString("ddMMyy").toStdString() + ",,,A");
}

QtPositionSensor::QtPositionSensor(PositionChoice choice)
    : choice_(choice), context_(std::make_unique<QObject>()) {}

// Only stops the updates; the source is a child of context_ and is deleted with it.
QtPositionSensor::~QtPositionSensor() {
  if (source_) source_->stopUpdates();
}

QGeoPositionInfoSource* QtPositionSensor::make_synthetic_source() const {
  auto* source =
      new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, context_.get());
  source->setDevice(new SyntheticNmeaDevice(source));
  // Metres; what the reader reports for a fix of this quality.
  source->setUserEquivalentRangeError(5.0);
  synthetic_ = true;
  return source;
}

QGeoPositionInfoSource* QtPositionSensor::source() const {
  // Failure is remembered as well: when no source was found, later calls return null without
  // searching again.
  if (looked_) return source_;
  looked_ = true;
  source_ = choice_ == PositionChoice::synthetic_only
                ? make_synthetic_source()
                : QGeoPositionInfoSource::createDefaultSource(context_.get());
  if (!source_) return nullptr;
  // The lookup is const so that queries can trigger it, but the handlers set flags and call
  // on_update. With context_ as receiver, they are disconnected when it is destroyed.
  auto* self = const_cast<QtPositionSensor*>(this);
  QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, context_.get(),
                   [self](const QGeoPositionInfo& info) {
                     if (!self->on_update || !info.isValid()) return;
                     Position p;
                     const QGeoCoordinate c = info.coordinate();
                     p.latitude = c.latitude();
                     p.longitude = c.longitude();
                     // A fix without height leaves the altitude NaN, as do the attributes below
                     // that the source does not report.
                     if (c.type() == QGeoCoordinate::Coordinate3D) p.altitude = c.altitude();
                     auto attribute = [&info](QGeoPositionInfo::Attribute a, double& field) {
                       if (info.hasAttribute(a)) field = info.attribute(a);
                     };
                     attribute(QGeoPositionInfo::HorizontalAccuracy, p.horizontal_accuracy);
                     attribute(QGeoPositionInfo::VerticalAccuracy, p.vertical_accuracy);
                     attribute(QGeoPositionInfo::GroundSpeed, p.speed);
                     attribute(QGeoPositionInfo::Direction, p.heading);
                     p.timestamp_ms = static_cast<double>(info.timestamp().toMSecsSinceEpoch());
                     self->on_update(p);
                   });
  QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, context_.get(),
                   [self](QGeoPositionInfoSource::Error e) {
                     // Refusal and breakdown are kept apart: the first makes the permission
                     // denied, the second makes the sensor unavailable. Other errors, such as an
                     // update timeout, change neither.
                     if (e == QGeoPositionInfoSource::AccessError) {
                       self->refused_ = true;
                     } else if (e == QGeoPositionInfoSource::ClosedError ||
                                e == QGeoPositionInfoSource::UnknownSourceError) {
                       self->broken_ = true;
                     }
                   });
  return source_;
}

bool QtPositionSensor::available() const { return source() != nullptr && !broken_; }

bool QtPositionSensor::synthetic() const {
  // Called for its side effect: synthetic_ is settled only once the source has been made.
  source();
  return synthetic_;
}

PermissionStatus QtPositionSensor::permission_status() const {
  // Checked first, because a source that was refused access still exists and would count as
  // available.
  if (refused_) return PermissionStatus::denied;
  return available() ? PermissionStatus::granted : PermissionStatus::unknown;
}

// The status is read when the timer fires, not when asked, and unknown is answered as denied, so a
// machine without a sensor gives a refusal. If the sensor is destroyed first, no answer comes.
void QtPositionSensor::request_permission(PermissionAnswer on_answer) {
  // The answer comes on a later turn, as the interface promises.
  QTimer::singleShot(0, context_.get(), [this, on_answer = std::move(on_answer)] {
    if (on_answer)
      on_answer(permission_status() == PermissionStatus::granted ? PermissionStatus::granted
                                                                 : PermissionStatus::denied);
  });
}

void QtPositionSensor::start(int interval_ms) {
  if (auto* s = source()) {
    // A negative interval becomes 0, which leaves the pace to the source.
    s->setUpdateInterval(std::max(0, interval_ms));
    s->startUpdates();
  }
}

void QtPositionSensor::stop() {
  // Uses source_ directly, so stopping a sensor that was never used does not create a source.
  if (source_) source_->stopUpdates();
}

}  // namespace vexa::platform::qt
