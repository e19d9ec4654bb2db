#pragma once
// The RTMP client the controller uses: connections, published and played streams, remote
// shared objects. Plain C++; every callback arrives on the event thread, on a later turn than
// the call that caused it (never inside connect(), close(), publish(), set_property(), ...).
//
// Status semantics of a connection (codes are the protocol texts, compare them as text):
//   "NetConnection.Connect.Success"   the server accepted connect.
//   "NetConnection.Connect.Failed"    refused, unreachable, a handshake or protocol fault before
//                                     success, or no answer within connect_timeout_ms. Over
//                                     rtmps, a server whose certificate fails the check gives
//                                     the description rtmp_failure::untrusted_certificate.
//   "NetConnection.Connect.Rejected"  the server answered connect with _error (the description
//                                     carries the server's text); "NetConnection.Connect.Closed"
//                                     follows when the server then drops the link.
//   "NetConnection.Connect.Closed"    the link ended after success: lost, closed by the server,
//                                     bad bytes from the server, or closed by close() here.
// A close() of a connection that is up reports "NetConnection.Connect.Closed" to the status
// handler as it was at close(), on a later turn, even when the connection object has been
// destroyed in the meantime. A close() before success reports nothing.
// After a connection ends its streams and shared objects are dead: their calls do nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/capture.hpp"
#include "platform/video_surface.hpp"

namespace vexa::platform {

// ---------------------------------------------------------------- AMF values

struct AmfProperty;

// An AMF value as the controller sees it: enough for connect arguments, server calls,
// metadata, data messages and shared-object slots. Plain value semantics.
class AmfValue {
 public:
  enum class Kind { undefined = 1, null, boolean, number, string, object, ecma_array, array };

  AmfValue() = default;  // undefined
  // Defined below AmfProperty: clang wants it complete wherever a member may be destroyed, so
  // neither inline bodies nor `= {}` arguments stand here.
  AmfValue(std::nullptr_t);
  AmfValue(bool b);
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) AmfValue(T n)
      : kind_(Kind::number), number_(static_cast<double>(n)) {}
  AmfValue(std::string s);
  AmfValue(std::string_view s);
  AmfValue(const char* s);

  static AmfValue object();
  static AmfValue object(std::vector<AmfProperty> properties);
  static AmfValue ecma_array();
  static AmfValue ecma_array(std::vector<AmfProperty> properties);
  static AmfValue array();
  static AmfValue array(std::vector<AmfValue> elements);

  Kind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == Kind::undefined; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_number() const { return kind_ == Kind::number; }
  bool is_string() const { return kind_ == Kind::string; }
  bool has_properties() const { return kind_ == Kind::object || kind_ == Kind::ecma_array; }

  bool as_boolean(bool fallback = false) const {
    return kind_ == Kind::boolean ? boolean_ : fallback;
  }
  double as_number(double fallback = 0) const { return kind_ == Kind::number ? number_ : fallback; }
  // The text of a string; empty for other kinds.
  const std::string& text() const { return text_; }
  // Properties of an object or ECMA array, in order.
  const std::vector<AmfProperty>& properties() const { return properties_; }
  std::vector<AmfProperty>& properties() { return properties_; }
  const std::vector<AmfValue>& elements() const { return elements_; }
  std::vector<AmfValue>& elements() { return elements_; }

  // First property named key, or null.
  const AmfValue* find(std::string_view key) const;
  // Replaces property key or appends it (turns other kinds into an object).
  AmfValue& set(std::string key, AmfValue value);

  friend bool operator==(const AmfValue& a, const AmfValue& b);

 private:
  Kind kind_ = Kind::undefined;
  bool boolean_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<AmfProperty> properties_;
  std::vector<AmfValue> elements_;
};

struct AmfProperty {
  std::string key;
  AmfValue value;
  friend bool operator==(const AmfProperty&, const AmfProperty&) = default;
};

using AmfArgs = std::vector<AmfValue>;

inline AmfValue AmfValue::object(std::vector<AmfProperty> properties) {
  AmfValue v;
  v.kind_ = Kind::object;
  v.properties_ = std::move(properties);
  return v;
}
inline AmfValue AmfValue::ecma_array(std::vector<AmfProperty> properties) {
  AmfValue v = object(std::move(properties));
  v.kind_ = Kind::ecma_array;
  return v;
}
inline AmfValue::AmfValue(std::nullptr_t) : kind_(Kind::null) {}
inline AmfValue::AmfValue(bool b) : kind_(Kind::boolean), boolean_(b) {}
inline AmfValue::AmfValue(std::string s) : kind_(Kind::string), text_(std::move(s)) {}
inline AmfValue::AmfValue(std::string_view s) : kind_(Kind::string), text_(s) {}
inline AmfValue::AmfValue(const char* s) : kind_(Kind::string), text_(s) {}
inline AmfValue AmfValue::object() { return object(std::vector<AmfProperty>()); }
inline AmfValue AmfValue::ecma_array() { return ecma_array(std::vector<AmfProperty>()); }
inline AmfValue AmfValue::array() { return array(std::vector<AmfValue>()); }
inline AmfValue AmfValue::array(std::vector<AmfValue> elements) {
  AmfValue v;
  v.kind_ = Kind::array;
  v.elements_ = std::move(elements);
  return v;
}
inline const AmfValue* AmfValue::find(std::string_view key) const {
  for (const auto& p : properties_)
    if (p.key == key) return &p.value;
  return nullptr;
}
inline AmfValue& AmfValue::set(std::string key, AmfValue value) {
  if (!has_properties()) *this = object();
  for (auto& p : properties_)
    if (p.key == key) return p.value = std::move(value);
  properties_.push_back({std::move(key), std::move(value)});
  return properties_.back().value;
}
inline bool operator==(const AmfValue& a, const AmfValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case AmfValue::Kind::boolean:
      return a.boolean_ == b.boolean_;
    case AmfValue::Kind::number:
      return a.number_ == b.number_;
    case AmfValue::Kind::string:
      return a.text_ == b.text_;
    case AmfValue::Kind::object:
    case AmfValue::Kind::ecma_array:
      return a.properties_ == b.properties_;
    case AmfValue::Kind::array:
      return a.elements_ == b.elements_;
    default:
      return true;
  }
}

// ---------------------------------------------------------------- status

namespace rtmp_code {
inline constexpr std::string_view connect_success = "NetConnection.Connect.Success";
inline constexpr std::string_view connect_failed = "NetConnection.Connect.Failed";
inline constexpr std::string_view connect_rejected = "NetConnection.Connect.Rejected";
inline constexpr std::string_view connect_closed = "NetConnection.Connect.Closed";
inline constexpr std::string_view publish_start = "NetStream.Publish.Start";
inline constexpr std::string_view publish_bad_name = "NetStream.Publish.BadName";
inline constexpr std::string_view unpublish_success = "NetStream.Unpublish.Success";
inline constexpr std::string_view play_start = "NetStream.Play.Start";
inline constexpr std::string_view play_stop = "NetStream.Play.Stop";
inline constexpr std::string_view play_stream_not_found = "NetStream.Play.StreamNotFound";
inline constexpr std::string_view play_failed = "NetStream.Play.Failed";
inline constexpr std::string_view buffer_full = "NetStream.Buffer.Full";
inline constexpr std::string_view buffer_empty = "NetStream.Buffer.Empty";
}  // namespace rtmp_code

namespace rtmp_failure {
// A TLS server answered, and its certificate failed the check (not trusted, made for another
// name, out of date). Any other failure of an rtmps connect means no verified server answered.
inline constexpr std::string_view untrusted_certificate = "TLS certificate not trusted";
}  // namespace rtmp_failure

struct RtmpStatus {
  std::string level;  // "status", "warning" or "error"
  std::string code;   // protocol text, see rtmp_code
  std::string description;
};

using RtmpStatusHandler = std::function<void(const RtmpStatus&)>;

// Methods the server (or a shared-object send) may call, by name. A server call with a
// transaction id is answered with a null result; a call of a name not in the table is
// answered with "NetConnection.Call.Failed" (or dropped when no answer is wanted).
using RtmpClientHandler = std::function<void(const AmfArgs& args)>;
using RtmpClientHandlers = std::map<std::string, RtmpClientHandler, std::less<>>;

// ---------------------------------------------------------------- streams

// Published stream: the send queue is measured in seconds of media (timestamp of the newest
// queued message minus that of the last one written to the network).
//   buffer_length(): seconds queued and not yet sent; 0 when everything went out.
//   "NetStream.Buffer.Full": the queue reached buffer_time(); repeated about once a second
//     while it stays at or above it.
//   "NetStream.Buffer.Empty": the queue drained to 0 after a Full, and buffer_length() still
//     reads 0 when the handler runs (media queued since then defers it to the next drain).
// Past buffer_time() + discard_margin_s the oldest droppable media is discarded: disposable
// and inter video frames up to the next key frame first, audio last; key frames and codec
// headers are never dropped.
class PublishedStream {
 public:
  static constexpr double discard_margin_s = 10;

  virtual ~PublishedStream() = default;  // destroying it closes it without any status
  // Starts publishing; "NetStream.Publish.Start" or an error status follows. Media and data
  // messages given before Publish.Start wait in the queue.
  virtual void publish(const std::string& name, const std::string& type = "live") = 0;
  // Stops publishing (the stream stays usable for another publish()).
  virtual void unpublish() = 0;
  // Data message [handler, args...]: send("@setDataFrame", {"onMetaData",
  // AmfValue::ecma_array(...)}).
  virtual void send(const std::string& handler, const AmfArgs& args) = 0;
  // Null detaches: no new media from the device, while the queue keeps draining.
  virtual void attach_camera(Camera* camera) = 0;
  virtual void attach_microphone(Microphone* microphone) = 0;
  virtual void set_video_settings(const VideoStreamSettings& settings) = 0;
  virtual VideoStreamSettings video_settings() const = 0;
  virtual void set_buffer_time(double seconds) = 0;
  virtual double buffer_time() const = 0;
  virtual double buffer_length() const = 0;
  // Ends the stream; no status follows.
  virtual void close() = 0;

  RtmpStatusHandler on_status;
};

// Played stream: a picture source to attach to a video surface; sound goes to the speaker.
class PlayedStream : public PictureSource {
 public:
  virtual ~PlayedStream() = default;  // destroying it closes it without any status
  virtual void play(const std::string& name) = 0;
  // Seconds to collect before playback starts (0: show at once).
  virtual void set_buffer_time(double seconds) = 0;
  virtual double buffer_time() const = 0;
  // Seconds of media received and not yet shown.
  virtual double buffer_length() const = 0;
  // Video frames shown during the last second.
  virtual double current_fps() const = 0;
  virtual void close() = 0;

  RtmpStatusHandler on_status;
  std::function<void(const AmfValue& metadata)> on_metadata;  // "onMetaData" data messages
  RtmpClientHandlers client;  // other data messages, by handler name
};

// ---------------------------------------------------------------- shared objects

struct SyncChange {
  std::string code;    // "clear", "success", "reject", "change" or "delete"
  std::string name;    // slot name; empty for "clear"
  AmfValue old_value;  // previous local value for "change" and "reject"
  friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

using AmfSlots = std::map<std::string, AmfValue, std::less<>>;

// A remote shared object on one connection. One on_sync call per server message, with its
// changes in order ("clear" first, in a call of its own on the first join).
class RemoteSharedObject {
 public:
  virtual ~RemoteSharedObject() = default;  // destroying it leaves the object
  virtual const std::string& name() const = 0;
  // Joins over the connection (when the connection is not up yet, as soon as it is).
  virtual void connect() = 0;
  // Leaves the object; data() is kept.
  virtual void close() = 0;
  // Leaves the object and empties data().
  virtual void clear() = 0;
  virtual const AmfSlots& data() const = 0;
  // Sets a slot (a null or undefined value deletes it). Setting the value a slot already has
  // does nothing. The answer arrives as a sync: "success" or "reject".
  virtual void set_property(const std::string& name, const AmfValue& value) = 0;
  // Calls handler on every member, this one included (through client).
  virtual void send(const std::string& handler, const AmfArgs& args) = 0;

  std::function<void(const std::vector<SyncChange>& changes)> on_sync;
  RtmpStatusHandler on_status;  // e.g. "SharedObject.NoWriteAccess", level "error"
  RtmpClientHandlers client;    // handlers of incoming sends
};

// ---------------------------------------------------------------- connection

class RtmpConnection {
 public:
  // A connect that gets no answer (handshake or connect result) in this time fails.
  static constexpr int connect_timeout_ms = 10000;

  virtual ~RtmpConnection() = default;  // destroying it closes it without any status
  // uri: "rtmp://host[:port]/app[/instance]", "rtmpt://..." (HTTP tunnel), "rtmpe://..."
  // (obfuscated) or "rtmps://..." (TLS, certificate checked); default ports 1935 (rtmp, rtmpe),
  // 80 (rtmpt) and 443 (rtmps). args follow the command
  // object of connect. A malformed URI reports "NetConnection.Connect.Failed".
  virtual void connect(const std::string& uri, const AmfArgs& args = {}) = 0;
  virtual void close() = 0;
  virtual bool connected() const = 0;
  virtual const std::string& uri() const = 0;

  virtual std::unique_ptr<PublishedStream> create_published_stream() = 0;
  virtual std::unique_ptr<PlayedStream> create_played_stream() = 0;
  virtual std::unique_ptr<RemoteSharedObject> get_shared_object(const std::string& name,
                                                                bool persistent = false) = 0;

  RtmpStatusHandler on_status;
  RtmpClientHandlers client;  // e.g. {"callSuccess", ...}; set before connect()
};

class RtmpService {
 public:
  virtual ~RtmpService() = default;
  virtual std::unique_ptr<RtmpConnection> create_connection() = 0;
};

}  // namespace vexa::platform
