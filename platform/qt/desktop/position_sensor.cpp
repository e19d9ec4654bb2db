#include "platform/qt/desktop/position_sensor.hpp"

#include <QGeoPositionInfoSource>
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
