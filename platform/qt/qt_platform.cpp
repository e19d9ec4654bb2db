/*
 * Builds the service objects as members and puts their addresses into services_; the pointers are
 * valid only while this object lives, and a copy would carry pointers into the original.
 */
#include "platform/qt/qt_platform.hpp"

namespace vexa::platform::qt {

QtPlatform::QtPlatform(const std::string& record_name,
                       std::map<std::string, std::string> start_parameters,
                       const QString& record_path)
    : record(record_path.isEmpty() ? JsonRecordStore::default_path(record_name) : record_path),
      lifecycle(std::move(start_parameters)) {
  services_.clock = &clock;
  services_.timers = &timers;
  services_.events = &events;
  services_.record = &record;
  services_.credentials = &credentials;
  services_.os = &os;
  services_.keep_awake = &keep_awake;
  services_.network = &network;
  services_.lifecycle = &lifecycle;
}

}  // namespace vexa::platform::qt
