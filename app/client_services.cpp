#include "app/client_services.hpp"

#include <QString>

namespace vexa::app {

ClientServices::ClientServices(const ClientServicesOptions& options, QObject* owner)
    : platform(options.record_name, options.start_parameters,
               QString::fromStdString(options.record_path)),
      capture(media::post_to_qobject(owner), options.devices),
      bridge(media::post_to_qobject(owner), capture.echo_reference()),
      rtmp(&platform.events, &bridge) {
  auto& s = platform.services();
  s.http = &http;
  s.rtmp = &rtmp;
  s.capture = &capture;
  s.position = &position;
}

}  // namespace vexa::app
