#pragma once
// Client role: connect, createStream, publish, play, calls both ways and remote shared
// objects. Commands issued before the handshake is done are queued and sent after it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rtmp/session.hpp"
#include "rtmp/shared_object.hpp"

namespace rtmp {

struct ClientConfig : SessionConfig {
  HandshakeKind handshake = HandshakeKind::digest;
  /// Fail the digest handshake on an unverifiable S1/S2 (RTMPE always does).
  bool strict_digest = false;
  /// Methods the application exposes to server calls. A server call of another method with
  /// a transaction id gets _error NetConnection.Call.Failed; without one it is dropped.
  /// Calls of listed methods come out as CallEvent.
  std::vector<std::string> client_methods;
  /// Answer onBWDone with _checkbw once (as common clients do).
  bool answer_bandwidth_check = true;
};

struct ConnectOptions {
  std::string app;     ///< e.g. "live"
  std::string tc_url;  ///< e.g. "rtmp://host:1935/live"
  std::string flash_ver = "LNX 9,0,124,2";
  std::string swf_url;         ///< omitted when empty
  std::string page_url;        ///< omitted when empty
  std::string type;            ///< e.g. "nonprivate"; omitted when empty
  double object_encoding = 0;  ///< 0 = AMF0, 3 = AMF3
  /// Player-style fields (fpad, capabilities, audioCodecs, videoCodecs, videoFunction).
  bool player_fields = true;
  /// Extra properties appended to the command object.
  amf::Properties extra_properties;
  /// Extra connect arguments after the command object (e.g. a party tag).
  std::vector<amf::Value> args;
};

class ClientSession final : public Session {
 public:
  explicit ClientSession(ClientConfig config = {});
  ~ClientSession() override;

  /// Writes C0+C1 (call once, first; the constructor does not, so the owner can connect
  /// its transport before bytes exist).
  void start();

  /// Sends connect (txn 1). The answer arrives as a StatusEvent with the info object's code
  /// ("NetConnection.Connect.Success", "...Rejected", ...) plus a CallResultEvent.
  std::error_code connect(const ConnectOptions& options);
  bool connected() const noexcept { return connected_; }

  /// Sends createStream; the answer is a StreamCreatedEvent with the same transaction id.
  double create_stream();
  /// releaseStream / FCPublish / FCUnpublish (answers are tolerated either way).
  void release_stream(std::string_view name);
  void fc_publish(std::string_view name);
  void fc_unpublish(std::string_view name);
  /// publish(name, type) on a created stream; wait for "NetStream.Publish.Start".
  std::error_code publish(std::uint32_t stream_id, std::string_view name,
                          std::string_view type = "live");
  /// play(name, start, duration, reset) on a created stream, then SetBufferLength.
  std::error_code play(std::uint32_t stream_id, std::string_view name, double start_ms = -2000,
                       double duration_ms = -1000, bool reset = true,
                       std::uint32_t buffer_ms = 100);
  /// Sends SetBufferLength for a played stream.
  std::error_code set_buffer_length(std::uint32_t stream_id, std::uint32_t buffer_ms);
  /// closeStream on the stream's msid (ends publishing/playing, keeps the id).
  std::error_code close_stream(std::uint32_t stream_id);
  /// deleteStream(stream_id) on msid 0; forgets the id.
  std::error_code delete_stream(std::uint32_t stream_id);
  /// Sends "@setDataFrame" "onMetaData" with `metadata` (an ECMA array or object).
  std::error_code send_metadata(std::uint32_t stream_id, const amf::Value& metadata);

  // ---- remote shared objects ----
  /// Joins `name` (non-persistent by default). Syncs arrive as SharedObjectSyncEvent.
  std::error_code join_shared_object(std::string_view name, bool persistent = false);
  /// Releases `name` and drops its local data.
  std::error_code leave_shared_object(std::string_view name);
  /// Sets slot `slot` (sends RequestChange unless the value is unchanged).
  std::error_code set_shared_slot(std::string_view name, std::string_view slot, amf::Value value);
  /// Deletes slot `slot` (sends RequestRemove).
  std::error_code delete_shared_slot(std::string_view name, std::string_view slot);
  /// Sends handler `handler` with `args` to every member (the sender included).
  std::error_code send_shared_message(std::string_view name, std::string_view handler,
                                      std::span<const amf::Value> args);
  /// Several client events on a joined object in one message, as Flash batches the changes
  /// of one frame; the local view is not updated.
  std::error_code send_shared_events(std::string_view name, std::vector<so::Event> events);
  /// Remote clear: disconnects the object and purges its local data.
  std::error_code clear_shared_object(std::string_view name);
  /// Local view of a joined object, or nullptr.
  const so::ClientObject* shared_object(std::string_view name) const;

 private:
  void on_handshake_done() override;
  std::error_code on_command(CommandView& command) override;
  std::error_code on_shared_object(so::Message& message, bool amf3) override;
  void on_closed() override;
  std::error_code feed_handshake(std::span<const std::uint8_t> in, std::size_t& consumed) override;
  std::error_code handle_result(CommandView& command, bool success);
  bool stream_usable(std::uint32_t stream_id) const override;
  std::error_code send_shared(std::string_view name, so::Event event);

  ClientConfig client_config_;
  ClientHandshake handshake_;
  bool started_ = false;
  bool connect_sent_ = false;
  bool connected_ = false;
  bool connect_answered_ = false;
  bool bandwidth_checked_ = false;
  double bandwidth_counter_ = 0;
  bool amf3_objects_ = false;
  std::vector<std::uint32_t> streams_;
  std::map<std::string, so::ClientObject, std::less<>> shared_objects_;
};

}  // namespace rtmp
