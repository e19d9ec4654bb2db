#pragma once
// The position sensor through QtPositioning. Most desktops have none: then available() is false
// ("no sensor"). The source is looked for on first use, not at start-up.

#include <QObject>
#include <memory>

#include "platform/desktop.hpp"

class QGeoPositionInfoSource;

namespace vexa::platform::qt {

class QtPositionSensor : public PositionSensor {
 public:
  QtPositionSensor();
  ~QtPositionSensor() override;
  bool available() const override;
  bool permission_refused() const override { return refused_; }
  // Granted when there is a sensor to open and it has not refused us.
  PermissionStatus permission_status() const override;
  void request_permission(PermissionAnswer on_answer) override;
  void start(int interval_ms) override;
  void stop() override;

 private:
  QGeoPositionInfoSource* source() const;

  mutable bool looked_ = false;
  mutable QGeoPositionInfoSource* source_ = nullptr;
  mutable bool broken_ = false;
  bool refused_ = false;
  std::unique_ptr<QObject> context_;
};

}  // namespace vexa::platform::qt
