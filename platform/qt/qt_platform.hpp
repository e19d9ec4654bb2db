#pragma once
// The platform services of the desktop client in one object; services() hands them to App.
// Services another layer provides (HTTP, RTMP, capture, stage) are set into services() by main().

#include <map>
#include <memory>
#include <string>

#include "platform/qt/json_record_store.hpp"
#include "platform/qt/keychain_credential_store.hpp"
#include "platform/qt/qt_system.hpp"
#include "platform/qt/qt_time.hpp"
#include "platform/services.hpp"

namespace vexa::platform::qt {

class QtPlatform {
 public:
  // Needs a QCoreApplication. record_path empty: the default place for record_name.
  QtPlatform(const std::string& record_name, std::map<std::string, std::string> start_parameters,
             const QString& record_path = {});
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  Services& services() { return services_; }

  QtClock clock;
  QtTimerService timers;
  QtEventQueue events;
  JsonRecordStore record;
  KeychainCredentialStore credentials;
  QtOsInfo os;
  DbusKeepAwake keep_awake;
  QtNetworkInfo network;
  QtLifecycle lifecycle;

 private:
  Services services_;
};

}  // namespace vexa::platform::qt
