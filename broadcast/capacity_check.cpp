/*
 * Asks the media host's HTTP monitor how full two applications are, one after the other, and lets
 * the transcoder probe start only when both answers leave room. The first query's completion
 * starts the second, and the second's completion starts the probe. Replies are parsed into counts
 * and reduced to one room figure, which must be at least 2. A refusal or a transport error goes to
 * the publisher as a numbered failure, while an unreadable reply ends the chain silently.
 */
#include "broadcast/capacity_check.hpp"

#include <cmath>
#include <string>

#include <pugixml.hpp>

#include "broadcast/publisher.hpp"
#include "broadcast/transcoder.hpp"
#include "core/context.hpp"
#include "core/encoding.hpp"
#include "core/list_position.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

constexpr double no_limit = 9999;

// The name is matched whole, dots included, not as a path. Absent or non-numeric text becomes 0,
// so no NaN reaches the comparisons on the room left.
double child_number(const pugi::xml_node& data, const char* name) {
  const pugi::xml_node child = data.child(name);
  if (!child) return 0;
  const double value = text_number(child.text().get());
  return std::isnan(value) ? 0 : value;
}

}  // namespace

std::optional<MonitorCounts> parse_monitor_reply(std::string_view text) {
  pugi::xml_document doc;
  // pugixml expands only the five predefined entities.
  if (!doc.load_buffer(text.data(), text.size())) return std::nullopt;
  const pugi::xml_node data = doc.select_node("//data").node();
  if (!data) return std::nullopt;
  MonitorCounts counts;
  counts.max_connections =
      child_number(data, "jp.co.dorn.mediaManager.connectionLimit.maxConnections");
  counts.max_streams = child_number(data, "jp.co.dorn.mediaManager.connectionLimit.maxStreams");
  counts.connections = child_number(data, "connectionCounter.current");
  counts.streams = child_number(data, "streamCount");
  return counts;
}

// The unlimited side is ignored and the other one measured: with 9999 connections allowed, 10
// streams allowed and 7 in use, the room is 3. When both limits are 9999, the second assignment
// wins and connections are counted.
std::optional<double> after_count(const MonitorCounts& c) {
  std::optional<double> room;
  if (c.max_connections == no_limit) room = c.max_streams - c.streams;
  if (c.max_streams == no_limit) room = c.max_connections - c.connections;
  return room;
}

// Cuts at the first match, dropping whatever follows it: "live_receiver" gives "live", while a
// bare "_receiver" stays whole rather than becoming empty.
std::string live_application(std::string_view apname) {
  const auto at = apname.find("_receiver");
  if (at != std::string_view::npos && at > 0) return std::string(apname.substr(0, at));
  return std::string(apname);
}

void CapacityCheck::host02_getconnectioncurrent() {
  live_query_ = query(live_application(ctx_.state.apname),
                      &CapacityCheck::host02_getconnectioncurrent_Complete);
}

void CapacityCheck::host02_getconnectioncurrent2() {
  receiver_query_ = query(ctx_.state.apname, &CapacityCheck::host02_getconnectioncurrent_Complete2);
}

std::unique_ptr<platform::HttpClient> CapacityCheck::query(const std::string& application,
                                                           Completion on_complete) {
  // Without an HTTP service neither completion nor failure is ever called, so the check stops
  // here.
  if (!ctx_.svc.http) return nullptr;
  auto client = ctx_.svc.http->create_client();
  host02_configureListeners(*client);
  client->on_complete = [this, on_complete](const std::string& body) {
    (this->*on_complete)(body);
  };
  platform::HttpRequest request;
  // The application name comes from the sign-in reply: encoded, it can only name an application.
  // The monitor answers on the media host's tunnel port; port 80 stays implicit.
  const int port = ctx_.state.rtmp_ports[1];
  const std::string authority =
      port == 80 ? ctx_.state.sname : ctx_.state.sname + ":" + std::to_string(port);
  request.url = "http://" + authority + "/jp-co-dorn-_media_application_monitor?api_key=" +
                percent_encode(ctx_.state.monitor_key, "-_.~") +
                "&action=getApplicationInformation&app=" + percent_encode(application, "-_.~");
  client->load(request);
  return client;
}

void CapacityCheck::host02_configureListeners(platform::HttpClient& client) {
  client.on_security_error = [this](const std::string&) { host02_securityErrorHandler(); };
  client.on_io_error = [this](const std::string&) { host02_ioErrorHandler(); };
  client.on_open = [this] { host02_openHandler(); };
  client.on_progress = [this](std::uint64_t, std::uint64_t) { host02_progressHandler(); };
  client.on_http_status = [this](int) { host02_httpStatusHandler(); };
}

bool CapacityCheck::broadcast_running() const {
  return ctx_.screen.in_state(el::doPublish_mc.broadcast_stop);
}

void CapacityCheck::host02_getconnectioncurrent_Complete(const std::string& body) {
  const auto counts = parse_monitor_reply(body);
  if (!counts) return;  // no readable answer: the broadcast goes on without the transcoder
  const auto room = after_count(*counts);
  // An application with no connections passes whatever its limits, even when no room figure could
  // be formed. The receiver's answer gets no such exception.
  if ((room && *room >= 2) || counts->connections == 0) {
    // The answer arrives later, when the broadcast may already have been stopped; the chain then
    // ends here. The second client has its own member, so starting it leaves the one now calling
    // back alive.
    if (broadcast_running()) host02_getconnectioncurrent2();
  } else {
    publisher_.failure_report(1);
  }
}

void CapacityCheck::host02_getconnectioncurrent_Complete2(const std::string& body) {
  const auto counts = parse_monitor_reply(body);
  if (!counts) return;
  const auto room = after_count(*counts);
  if (room && *room >= 2) {
    if (broadcast_running()) transcoder_.FFMPEG_transcoderurl_fast();
  } else {
    publisher_.failure_report(6);
  }
}

// Both queries share these handlers, so codes 2 and 3 don't tell which one failed.
void CapacityCheck::host02_securityErrorHandler() { publisher_.failure_report(2); }

void CapacityCheck::host02_ioErrorHandler() { publisher_.failure_report(3); }

}  // namespace vexa
