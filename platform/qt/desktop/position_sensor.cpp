#include "platform/qt/desktop/position_sensor.hpp"

#include <QGeoPositionInfoSource>
#include <QTimer>
#include <cmath>

namespace vexa::platform::qt {

QtPositionSensor::QtPositionSensor() : context_(std::make_unique<QObject>()) {}

QtPositionSensor::~QtPositionSensor() {
  if (source_) source_->stopUpdates();
}

QGeoPositionInfoSource* QtPositionSensor::source() const {
  if (looked_) return source_;
  looked_ = true;
  source_ = QGeoPositionInfoSource::createDefaultSource(context_.get());
  if (!source_) return nullptr;
  auto* self = const_cast<QtPositionSensor*>(this);
  QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, context_.get(),
                   [self](const QGeoPositionInfo& info) {
                     if (!self->on_update || !info.isValid()) return;
                     Position p;
                     const QGeoCoordinate c = info.coordinate();
                     p.latitude = c.latitude();
                     p.longitude = c.longitude();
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
                     if (e == QGeoPositionInfoSource::AccessError) {
                       self->refused_ = true;
                     } else if (e == QGeoPositionInfoSource::ClosedError || e == QGeoPositionInfoSource::UnknownSourceError) {
                       self->broken_ = true;
                     }
                   });
  return source_;
}

bool QtPositionSensor::available() const { return source() != nullptr && !broken_; }

PermissionStatus QtPositionSensor::permission_status() const {
  if (refused_) return PermissionStatus::denied;
  return available() ? PermissionStatus::granted : PermissionStatus::unknown;
}

void QtPositionSensor::request_permission(PermissionAnswer on_answer) {
  // The answer comes on a later turn, as the interface promises.
  QTimer::singleShot(0, context_.get(), [this, on_answer = std::move(on_answer)] {
    if (on_answer) on_answer(permission_status() == PermissionStatus::granted ? PermissionStatus::granted
                                                                                : PermissionStatus::denied);
  });
}

void QtPositionSensor::start(int interval_ms) {
  if (auto* s = source()) {
    s->setUpdateInterval(std::max(0, interval_ms));
    s->startUpdates();
  }
}

void QtPositionSensor::stop() {
  if (source_) source_->stopUpdates();
}

}  // namespace vexa::platform::qt
