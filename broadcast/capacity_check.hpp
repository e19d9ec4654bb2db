#pragma once
// The server capacity check before an MP4 title is converted: the media host's HTTP monitor is
// asked how full the live application and then the receiver application are; with room on
// both the transcoder probe follows, otherwise the broadcast is stopped with code 1 or 6.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/broadcast_state.hpp"
#include "platform/http.hpp"

namespace vexa {

struct Context;
class Publisher;
class Transcoder;

// The four numbers of a monitor reply's first `data` element (a missing one counts as 0).
struct MonitorCounts {
  double max_connections = 0;  // C, 9999: no limit
  double max_streams = 0;      // S, 9999: no limit
  double connections = 0;      // c
  double streams = 0;          // s
};

// None when the reply is not XML or has no `data` element.
std::optional<MonitorCounts> parse_monitor_reply(std::string_view text);
// The room one reply leaves (`afterCount`); none when neither limit is 9999.
std::optional<double> after_count(const MonitorCounts& counts);
// The publishing application without its "_receiver" ending (when that stands after the first
// character); otherwise the application itself.
std::string live_application(std::string_view apname);

class CapacityCheck {
 public:
  CapacityCheck(Context& ctx, BroadcastState& own, Publisher& publisher, Transcoder& transcoder)
      : ctx_(ctx), own_(own), publisher_(publisher), transcoder_(transcoder) {}

  // Installation setting: the key of the media host's HTTP monitor.
  void take_monitor_key(std::string key) { own_.monitor_key = std::move(key); }

  void host02_getconnectioncurrent();   // first query: the live application
  void host02_getconnectioncurrent2();  // second query: the receiver application
  void host02_getconnectioncurrent_Complete(const std::string& body);
  void host02_getconnectioncurrent_Complete2(const std::string& body);
  void host02_securityErrorHandler();
  void host02_ioErrorHandler();
  void host02_openHandler() {}
  void host02_progressHandler() {}
  void host02_httpStatusHandler() {}

 private:
  using Completion = void (CapacityCheck::*)(const std::string& body);
  // A new client for each query, so a late answer of an earlier one is never mistaken for it.
  std::unique_ptr<platform::HttpClient> query(const std::string& application,
                                              Completion on_complete);
  void host02_configureListeners(platform::HttpClient& client);
  bool broadcast_running() const;

  Context& ctx_;
  BroadcastState& own_;
  Publisher& publisher_;
  Transcoder& transcoder_;
  std::unique_ptr<platform::HttpClient> live_query_;
  std::unique_ptr<platform::HttpClient> receiver_query_;
};

}  // namespace vexa
