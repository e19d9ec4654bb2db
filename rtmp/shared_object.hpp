#pragma once
// Remote shared objects: the message codec (types 19 and 16), the client-side model that
// turns server events into sync change lists, and a server-side registry that keeps slots
// and members and says which member gets which message.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rtmp/amf.hpp"

namespace rtmp::so {

enum class EventType : std::uint8_t {
  use = 1,              ///< C->S join
  release = 2,          ///< C->S leave
  request_change = 3,   ///< C->S set slot `name` to `value`
  change = 4,           ///< S->C slot `name` is now `value`
  success = 5,          ///< S->C our change of `name` was accepted
  send_message = 6,     ///< both: handler `name` with `args`
  status = 7,           ///< S->C code `name`, level `level`
  clear = 8,            ///< S->C drop all slots
  remove = 9,           ///< S->C slot `name` deleted
  request_remove = 10,  ///< C->S delete slot `name`
  use_success = 11,     ///< S->C join accepted
};

struct Event {
  EventType type = EventType::use;
  std::string name;              ///< slot name, handler name or status code
  amf::Value value;              ///< change / request_change value
  std::vector<amf::Value> args;  ///< send_message arguments
  std::string level;             ///< status level
  friend bool operator==(const Event&, const Event&) = default;
};

struct Message {
  std::string name;
  std::uint32_t version = 0;
  bool persistent = false;
  std::vector<Event> events;
  friend bool operator==(const Message&, const Message&) = default;
};

/// Appends the body of a shared-object message. `amf3` writes the type 16 form (leading 0).
void encode(const Message& message, bool amf3, std::vector<std::uint8_t>& out);
/// Parses a type 19 (amf3 = false) or type 16 body. Unknown event types fail.
std::error_code decode(std::span<const std::uint8_t> body, bool amf3, Message& out,
                       amf::DecodeLimits limits = {});

// ---------------------------------------------------------------- client model

/// A sync change list entry, Flash semantics.
enum class SyncCode : std::uint8_t { clear = 1, success, reject, change, deleted };

/// Protocol text of a sync code: "clear", "success", "reject", "change", "delete".
std::string_view sync_code_text(SyncCode code) noexcept;

struct SyncChange {
  SyncCode code = SyncCode::change;
  std::string name;      ///< slot name (empty for clear)
  amf::Value old_value;  ///< previous local value for change and reject, else undefined
  friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

/// Client-side state of one joined shared object.
class ClientObject {
 public:
  explicit ClientObject(std::string name, bool persistent = false)
      : name_(std::move(name)), persistent_(persistent) {}

  const std::string& name() const noexcept { return name_; }
  bool persistent() const noexcept { return persistent_; }
  bool joined() const noexcept { return joined_; }
  const std::map<std::string, amf::Value, std::less<>>& data() const noexcept { return data_; }
  const amf::Value* slot(std::string_view name) const;

  /// Local set: stores the value and returns the request to send, or nothing when the slot
  /// already has that value (Flash raises no event and sends nothing then).
  std::optional<Event> set(std::string slot, amf::Value value);
  /// Local delete: returns the request to send, or nothing for an absent slot.
  std::optional<Event> remove(std::string_view slot);

  /// Applies one server message. Fills the change list (one entry per slot event, clear
  /// first), `sends` with send_message events and `statuses` with status events.
  void apply(const Message& message, std::vector<SyncChange>& changes, std::vector<Event>& sends,
             std::vector<Event>& statuses);

  /// Drops all local state (leave/clear).
  void reset();

 private:
  std::string name_;
  bool persistent_;
  bool joined_ = false;
  std::uint32_t version_ = 0;
  std::map<std::string, amf::Value, std::less<>> data_;
  std::map<std::string, amf::Value, std::less<>> pending_;  // our requested values
};

// ---------------------------------------------------------------- server registry

/// Server-side shared objects for one application. Members are identified by the caller.
/// Every operation returns the messages to deliver; the caller hands each to the member's
/// ServerSession::send_shared_object().
struct RegistryLimits {
  /// Objects alive at once; a join beyond it gets "SharedObject.ObjectCreationFailed".
  std::size_t max_objects = 4096;
  /// Slots per object; a new slot beyond it gets "SharedObject.NoWriteAccess".
  std::size_t max_slots = 4096;
};

class Registry {
 public:
  using MemberId = std::uint64_t;
  explicit Registry(RegistryLimits limits = {}) : limits_(limits) {}
  struct Delivery {
    MemberId member = 0;
    Message message;
  };

  /// Join: the joiner gets use_success, clear and a change per slot; once per member (a
  /// member's further joins get nothing).
  std::vector<Delivery> use(MemberId member, std::string_view name, bool persistent);
  /// Leave one object. Transient objects without members are dropped.
  void release(MemberId member, std::string_view name);
  /// Leave every object (connection closed).
  void release_all(MemberId member);
  /// A member's set: success to the requester, change to the others.
  std::vector<Delivery> request_change(MemberId member, std::string_view name, std::string slot,
                                       amf::Value value);
  /// A member's delete: remove to everyone.
  std::vector<Delivery> request_remove(MemberId member, std::string_view name,
                                       std::string_view slot);
  /// A member's send: relayed to every member, sender included.
  std::vector<Delivery> send_message(MemberId member, std::string_view name, std::string handler,
                                     std::vector<amf::Value> args);
  /// Server-side set and delete (e.g. presence slots): change/remove to every member.
  /// Creates the object when absent.
  std::vector<Delivery> set_slot(std::string_view name, std::string slot, amf::Value value);
  std::vector<Delivery> delete_slot(std::string_view name, std::string_view slot);
  /// Server-side clear: clear to every member.
  std::vector<Delivery> clear(std::string_view name);

  /// Handles a decoded client message (use, release, request_change, request_remove,
  /// send_message events in order) and returns all deliveries.
  std::vector<Delivery> handle(MemberId member, const Message& message);

  const std::map<std::string, amf::Value, std::less<>>* slots(std::string_view name) const;
  std::vector<MemberId> members(std::string_view name) const;

 private:
  struct Object {
    std::uint32_t version = 0;
    bool persistent = false;
    std::map<std::string, amf::Value, std::less<>> slots;
    std::vector<MemberId> members;
  };
  Object* find(std::string_view name);
  static Delivery status(MemberId member, std::string_view name, std::string_view code);
  RegistryLimits limits_;
  std::map<std::string, Object, std::less<>> objects_;
};

}  // namespace rtmp::so
