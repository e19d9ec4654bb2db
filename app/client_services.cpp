/*
 * Builds the client's platform and enters its own HTTP, RTMP, capture and position objects in one
 * shared Services table. Media results are posted to the owner object. The capture's echo
 * reference goes into the bridge and the bridge into the RTMP service, so the members must stay
 * declared in that order.
 */
#include "app/client_services.hpp"

#include <QString>
#include <cstdio>
#include <filesystem>

#include "app/terminal.hpp"

namespace vexa::app {

ClientServices::ClientServices(const ClientServicesOptions& options, QObject* owner)
    : platform(options.record_name, options.start_parameters,
               QString::fromStdString(options.record_path)),
      capture(media::post_to_qobject(owner), options.devices),
      bridge(media::post_to_qobject(owner), capture.echo_reference()),
      rtmp(&platform.events, &bridge),
      owner_(owner) {
  // The table points at members of this object, so it must not be used once this object is gone.
  auto& s = platform.services();
  s.http = &http;
  s.rtmp = &rtmp;
  s.capture = &capture;
  s.position = &position;
}

void ClientServices::record_to(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  // If no absolute path can be had, the folder is used as given; otherwise "a/../b" under /home/me
  // becomes /home/me/b.
  recorder = std::make_unique<media::LocalRecorder>(
      ec ? folder : absolute.lexically_normal().string(), media::post_to_qobject(owner_));
  recorder->on_named = [](const std::string& index_path) {
    std::fprintf(terminal(), "vexa-encoder: recording to %s\n", index_path.c_str());
  };
  recording_tap = std::make_unique<platform::qt::RecordingTap>(*recorder);
  rtmp.set_publish_tap(recording_tap.get());
  platform.services().recording = recorder.get();
}

void ClientServices::report_unreadable_record() const {
  const auto& record = platform.record;
  if (record.load_problem().isEmpty()) return;
  std::fprintf(terminal(),
               "vexa-encoder: the settings record was unreadable (%s); %s; starting empty\n",
               record.load_problem().toLocal8Bit().constData(),
               record.moved_aside_to().isEmpty()
                   ? "it could not be moved aside"
                   : ("it was moved to " + record.moved_aside_to()).toLocal8Bit().constData());
}

}  // namespace vexa::app
