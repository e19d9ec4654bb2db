/*
 * Reads install.json from the folder of the settings record and passes its values to the parts of
 * the client that use them. Command line options win over the file for the ports and the recording
 * folder, while either one can ask for the synthetic position. An unusable value costs only
 * itself: its default stands in.
 */
#include "app/installation_settings.hpp"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string>

#include "app/file_text.hpp"
#include "app/installation.hpp"
#include "app/terminal.hpp"
#include "platform/qt/tls/tls_trust.hpp"

namespace vexa::app {

namespace {

Installation read_installation(const QString& record_path) {
  const QString path = QFileInfo(record_path).absoluteDir().filePath("install.json");
  std::string text;
  // A file that cannot be read gives the defaults without a message.
  if (!read_file_text(path.toStdString(), text)) return {};
  auto read = parse_installation(text);
  if (!read.error.empty()) {
    std::fprintf(terminal(), "vexa-encoder: %s: %s; using the defaults there\n",
                 path.toLocal8Bit().constData(), read.error.c_str());
  }
  return read.installation;
}

}  // namespace

void apply_installation(App& app, ClientServices& services, const Options& options) {
  const Installation installation = read_installation(services.platform.record.path());
  // Each option overrides only its own value: with --rtmp-ports alone, the file's rtmps_port still
  // applies.
  app.link.probe.take_ports(options.rtmp_ports.value_or(installation.rtmp_ports),
                            options.rtmps_port.value_or(installation.rtmps_port));
  if (!installation.ca_file.empty()) {
    std::string why;
    if (!platform::qt::trust_ca_file(installation.ca_file, why))
      std::fprintf(terminal(), "vexa-encoder: ca_file: %s; only the system's CAs are trusted\n",
                   why.c_str());
  }
  app.broadcast.capacity.take_monitor_key(installation.monitor_key);
  app.assist.map.take_map_service(installation.map_service_address, installation.map_image_key);
  const std::string recording =
      options.local_record.empty() ? installation.local_recording : options.local_record;
  // With no folder from either source no recorder is made, and broadcasts go unrecorded.
  if (!recording.empty()) services.record_to(recording);
  // A false in the file does not undo the option for synthetic devices.
  services.position.choose(options.synthetic_devices || installation.synthetic_position
                               ? platform::qt::PositionChoice::synthetic_only
                               : platform::qt::PositionChoice::system);
}

}  // namespace vexa::app
