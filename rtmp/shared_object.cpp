// Shared-object message codec, client model and server registry.

#include "rtmp/shared_object.hpp"

#include <algorithm>

#include "rtmp/byte_io.hpp"

namespace rtmp::so {

namespace {

// Exact value of the flags word for a persistent object. decode() compares the whole word with it,
// so 2 reads as persistent and 0 or 3 does not.
constexpr std::uint32_t persistent_flag = 2;

// Must pass before a wire byte is cast to EventType. A new event type needs this range widened as
// well as a case in each switch below.
bool known_type(std::uint8_t t) { return t >= 1 && t <= 11; }

// Appends one event as a type byte, a 32-bit body length and the body. The length is unknown until
// the body is encoded, so a zero is written first and overwritten at the end. A `use` event has no
// body and takes exactly 5 bytes, the smallest header decode() accepts.
void encode_event(const Event& e, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(e.type));
  // An offset rather than a pointer, since encoding the body can make the vector reallocate.
  const std::size_t length_at = out.size();
  bytes::put_u32(out, 0);
  const std::size_t start = out.size();
  switch (e.type) {
    case EventType::use:
    case EventType::release:
    case EventType::clear:
    case EventType::use_success:
      break;
    case EventType::request_change:
    case EventType::change:
      amf::encode_amf0_key(e.name, out);
      amf::encode_amf0(e.value, out);
      break;
    case EventType::success:
    case EventType::remove:
    case EventType::request_remove:
      amf::encode_amf0_key(e.name, out);
      break;
    case EventType::send_message:
      // The handler goes out as a full AMF0 value with a type marker, unlike the bare keys of the
      // other events. decode_event() relies on this when it reads a value and checks that it is a
      // string.
      amf::encode_amf0(amf::Value(e.name), out);
      amf::encode_amf0(e.args, out);
      break;
    case EventType::status:
      amf::encode_amf0_key(e.name, out);
      amf::encode_amf0_key(e.level, out);
      break;
  }
  bytes::set_u32(out.data() + length_at, static_cast<std::uint32_t>(out.size() - start));
}

// Reads one value at the reader's position in either encoding. The reader understands only AMF0,
// so an AMF3 value is decoded straight from `data`, which must be the same span the reader was
// built on.
std::error_code read_value(amf::Amf0Reader& reader, std::span<const std::uint8_t> data,
                           bool amf3_values, amf::Value& out, amf::DecodeLimits limits) {
  if (!amf3_values) return reader.read(out);
  std::size_t used = 0;
  const auto rest = data.subspan(reader.position());
  if (auto ec = amf::decode_amf3(rest, out, used, limits)) return ec;
  // Moves the reader past the AMF3 bytes so that its next read and at_end() stay in step with
  // `data`.
  return reader.skip(used);
}

// Decodes the body of one event. `data` covers that event alone, so a malformed value cannot read
// into the next one. Bytes left over after the expected fields are ignored, because decode()
// advances by the declared length and not by what was read here.
std::error_code decode_event(EventType type, std::span<const std::uint8_t> data, bool amf3_values,
                             Event& e, amf::DecodeLimits limits) {
  e.type = type;
  amf::Amf0Reader reader(data, limits);
  switch (type) {
    case EventType::use:
    case EventType::release:
    case EventType::clear:
    case EventType::use_success:
      return {};
    case EventType::request_change:
    case EventType::change:
      if (auto ec = reader.read_key(e.name)) return ec;
      // A change must carry a value; a slot name alone is rejected rather than taken as an empty
      // value.
      if (reader.at_end()) return make_error_code(Error::bad_shared_object);
      return read_value(reader, data, amf3_values, e.value, limits);
    case EventType::success:
    case EventType::remove:
    case EventType::request_remove:
      return reader.read_key(e.name);
    case EventType::send_message: {
      amf::Value handler;
      if (auto ec = read_value(reader, data, amf3_values, handler, limits)) return ec;
      if (!handler.is_string()) return make_error_code(Error::bad_shared_object);
      e.name = handler.text();
      // Arguments have no count on the wire; they run to the end of the event body, and there may
      // be none.
      while (!reader.at_end()) {
        amf::Value arg;
        if (auto ec = read_value(reader, data, amf3_values, arg, limits)) return ec;
        e.args.push_back(std::move(arg));
      }
      return {};
    }
    case EventType::status:
      if (auto ec = reader.read_key(e.name)) return ec;
      return reader.read_key(e.level);
  }
  // Reached only for a type without a case above.
  return make_error_code(Error::bad_shared_object);
}

}  // namespace

// Writes the message header and then its events. Values are encoded as AMF0 even when `amf3` is
// set: the leading 0 is the selector that tells decode() so.
void encode(const Message& message, bool amf3, std::vector<std::uint8_t>& out) {
  if (amf3) out.push_back(0);
  amf::encode_amf0_key(message.name, out);
  bytes::put_u32(out, message.version);
  bytes::put_u32(out, message.persistent ? persistent_flag : 0);
  bytes::put_u32(out, 0);
  for (const auto& e : message.events) encode_event(e, out);
}

// Parses a whole message body. Events are appended to `out`, so the caller should pass a fresh
// Message, and after an error `out` may hold the header and the events decoded before the bad one.
std::error_code decode(std::span<const std::uint8_t> body, bool amf3, Message& out,
                       amf::DecodeLimits limits) {
  bool amf3_values = false;
  if (amf3) {
    if (body.empty()) return make_error_code(Error::bad_shared_object);
    amf3_values = body[0] == 3;  // encoding selector: 0 = AMF0 values, 3 = AMF3
    body = body.subspan(1);
  }
  amf::Amf0Reader reader(body, limits);
  std::uint32_t flags = 0;
  // Each step returns an error code that is true on failure, so the chain stops at the first short
  // read. The final skip passes over the zero word that encode() writes after the flags.
  if (reader.read_key(out.name) || reader.read_u32(out.version) || reader.read_u32(flags) ||
      reader.skip(4)) {
    return make_error_code(Error::bad_shared_object);
  }
  out.persistent = flags == persistent_flag;
  std::size_t pos = reader.position();
  while (pos < body.size()) {
    // The type byte and the 32-bit length must both be present before they are read.
    if (body.size() - pos < 5) return make_error_code(Error::bad_shared_object);
    const std::uint8_t type = body[pos];
    const std::uint32_t length = bytes::get_u32(body.data() + pos + 1);
    pos += 5;
    // The length is compared with the bytes that remain, not added to `pos`, so a huge value
    // cannot wrap around. In a 40-byte body with an event header at 20, `pos` is now 25: a length
    // of 15 fits and 16 is refused.
    if (!known_type(type) || length > body.size() - pos)
      return make_error_code(Error::bad_shared_object);
    Event e;
    if (auto ec = decode_event(static_cast<EventType>(type), body.subspan(pos, length), amf3_values,
                               e, limits)) {
      return ec;
    }
    out.events.push_back(std::move(e));
    pos += length;
  }
  return {};
}

// ---------------------------------------------------------------- client model

std::string_view sync_code_text(SyncCode code) noexcept {
  switch (code) {
    case SyncCode::clear:
      return "clear";
    case SyncCode::success:
      return "success";
    case SyncCode::reject:
      return "reject";
    case SyncCode::change:
      return "change";
    // The text differs from the enumerator because `delete` is a C++ keyword.
    case SyncCode::deleted:
      return "delete";
  }
  return "";
}

// Returns a pointer into data_, or null for an unknown slot. It must not be kept across apply() or
// reset(), which can erase the entry.
const amf::Value* ClientObject::slot(std::string_view name) const {
  const auto it = data_.find(name);
  return it == data_.end() ? nullptr : &it->second;
}

// Applies the value locally at once and returns the request to send. The value is also kept in
// pending_ until apply() sees the server's answer. Setting a slot to the value it already has
// returns nothing, so calling set("x", 5) twice in a row yields one request.
std::optional<Event> ClientObject::set(std::string slot, amf::Value value) {
  const auto it = data_.find(slot);
  if (it != data_.end() && it->second == value) return std::nullopt;
  data_[slot] = value;
  pending_[slot] = value;
  Event e;
  e.type = EventType::request_change;
  e.name = std::move(slot);
  e.value = std::move(value);
  return e;
}

// Only builds the request. The slot stays in data_ until the server's remove event reaches
// apply(); an unknown slot needs no request.
std::optional<Event> ClientObject::remove(std::string_view slot) {
  if (data_.find(slot) == data_.end()) return std::nullopt;
  Event e;
  e.type = EventType::request_remove;
  e.name = std::string(slot);
  return e;
}

// Applies a server message in event order and sorts the results: slot changes for the application,
// handler calls into `sends`, and status events into `statuses`. The three vectors are appended
// to, not cleared.
void ClientObject::apply(const Message& message, std::vector<SyncChange>& changes,
                         std::vector<Event>& sends, std::vector<Event>& statuses) {
  version_ = message.version;
  for (const auto& e : message.events) {
    switch (e.type) {
      case EventType::use_success:
        joined_ = true;
        break;
      case EventType::clear:
        // pending_ is kept, so a success that arrives later still restores the value we asked for.
        data_.clear();
        changes.push_back({SyncCode::clear, {}, {}});
        break;
      case EventType::change: {
        auto pending = pending_.find(e.name);
        auto it = data_.find(e.name);
        // The pending entry stays after a reject because our own request may still be answered. If
        // we set x to 1 and another client's 2 arrives first, x becomes 2 here, and the later
        // success puts 1 back.
        if (pending != pending_.end()) {
          // Someone else's value won over our outstanding request.
          changes.push_back({SyncCode::reject, e.name, pending->second});
        } else {
          // Reports the value being replaced, so this has to run before data_ is overwritten
          // below.
          changes.push_back(
              {SyncCode::change, e.name, it == data_.end() ? amf::Value() : it->second});
        }
        data_[e.name] = e.value;
        break;
      }
      case EventType::success: {
        // The success event names the slot but carries no value, which is why it is taken from
        // pending_. Two quick sets of one slot share one entry: the first success consumes the
        // newer value and the second only reports.
        auto pending = pending_.find(e.name);
        if (pending != pending_.end()) {
          data_[e.name] = std::move(pending->second);  // the server now holds our value
          pending_.erase(pending);
        }
        changes.push_back({SyncCode::success, e.name, {}});
        break;
      }
      case EventType::remove:
        data_.erase(e.name);
        pending_.erase(e.name);
        changes.push_back({SyncCode::deleted, e.name, {}});
        break;
      case EventType::send_message:
        sends.push_back(e);
        break;
      case EventType::status:
        statuses.push_back(e);
        break;
      case EventType::use:
      case EventType::release:
      case EventType::request_change:
      case EventType::request_remove:
        break;  // server-bound; ignored from a server
    }
  }
}

// Returns to the state before joining. If pending_ survived, the first change to such a slot after
// a new join would be reported as a reject.
void ClientObject::reset() {
  joined_ = false;
  version_ = 0;
  data_.clear();
  pending_.clear();
}

// ---------------------------------------------------------------- server registry

namespace {

Event make_event(EventType type, std::string name = {}, amf::Value value = {}) {
  Event e;
  e.type = type;
  e.name = std::move(name);
  e.value = std::move(value);
  return e;
}

}  // namespace

// Null when there is no such object. The pointer must not be held across release(), which can
// erase the object.
Registry::Object* Registry::find(std::string_view name) {
  const auto it = objects_.find(name);
  return it == objects_.end() ? nullptr : &it->second;
}

// Builds an error status for one member. The code travels in the event's name field, matching the
// order in which encode_event() writes a status.
Registry::Delivery Registry::status(MemberId member, std::string_view name, std::string_view code) {
  Message m{std::string(name), 0, false, {}};
  Event e = make_event(EventType::status, std::string(code));
  e.level = "error";
  m.events.push_back(std::move(e));
  return Delivery{member, std::move(m)};
}

// Joins a member, creating the object if needed, and answers that member alone with a snapshot:
// use_success, clear, then one change per slot. An object with two slots gives four events.
// Joining does not raise the version.
std::vector<Registry::Delivery> Registry::use(MemberId member, std::string_view name,
                                              bool persistent) {
  auto it = objects_.find(name);
  if (it == objects_.end()) {
    // The cap applies to new names only; existing objects can still be joined when it is reached.
    if (objects_.size() >= limits_.max_objects)
      return {status(member, name, "SharedObject.ObjectCreationFailed")};
    it = objects_.emplace(std::string(name), Object{}).first;
    // Only the creating join decides persistence; the flag of later joins is ignored.
    it->second.persistent = persistent;
  }
  Object& o = it->second;
  // A member already has the object: a repeated join is answered with nothing, or one small
  // message could ask for a copy of a large object per event.
  if (std::find(o.members.begin(), o.members.end(), member) != o.members.end()) return {};
  o.members.push_back(member);
  Message m{std::string(name), o.version, o.persistent, {}};
  m.events.push_back(make_event(EventType::use_success));
  // Makes the client drop slots left from an earlier connection before the changes refill it.
  m.events.push_back(make_event(EventType::clear));
  for (const auto& [slot, value] : o.slots)
    m.events.push_back(make_event(EventType::change, slot, value));
  return {Delivery{member, std::move(m)}};
}

void Registry::release(MemberId member, std::string_view name) {
  auto it = objects_.find(name);
  if (it == objects_.end()) return;
  auto& members = it->second.members;
  members.erase(std::remove(members.begin(), members.end(), member), members.end());
  // A non-persistent object is erased with its slots once no members remain; a persistent one
  // keeps its data for later joins.
  if (members.empty() && !it->second.persistent) objects_.erase(it);
}

void Registry::release_all(MemberId member) {
  std::vector<std::string> names;
  // Names are copied first because release() may erase entries, which would break iteration over
  // objects_.
  for (const auto& [name, o] : objects_) names.push_back(name);
  for (const auto& name : names) release(member, name);
}

namespace {

bool is_member(const std::vector<Registry::MemberId>& members, Registry::MemberId m) {
  return std::find(members.begin(), members.end(), m) != members.end();
}

}  // namespace

// Stores a member's value, raises the version and tells every member. If A, B and C share an
// object at version 4 and A writes x = 7, all three messages carry version 5: A gets success for
// x, while B and C get a change with 7. Non-members get no answer at all.
std::vector<Registry::Delivery> Registry::request_change(MemberId member, std::string_view name,
                                                         std::string slot, amf::Value value) {
  Object* o = find(name);
  if (o == nullptr || !is_member(o->members, member)) return {};  // only members may write
  // At the slot cap an existing slot can still be overwritten; only a new name is refused.
  if (o->slots.size() >= limits_.max_slots && o->slots.find(slot) == o->slots.end()) {
    return {status(member, name, "SharedObject.NoWriteAccess")};
  }
  ++o->version;
  std::vector<Delivery> out;
  for (MemberId m : o->members) {
    Message msg{std::string(name), o->version, o->persistent, {}};
    msg.events.push_back(m == member ? make_event(EventType::success, slot)
                                     : make_event(EventType::change, slot, value));
    out.push_back({m, std::move(msg)});
  }
  // Stored last because the loop copies `slot` and `value` for each member, and both are moved
  // from here.
  o->slots[std::move(slot)] = std::move(value);
  return out;
}

std::vector<Registry::Delivery> Registry::request_remove(MemberId member, std::string_view name,
                                                         std::string_view slot) {
  Object* o = find(name);
  if (o == nullptr || !is_member(o->members, member)) return {};
  // Membership is the only extra check; delete_slot() does the rest and also informs the
  // requester, whose client waits for that event before dropping the slot.
  return delete_slot(name, slot);
}

// Relays a handler call to all members, the sender included. Nothing is stored, so the version
// stays the same.
std::vector<Registry::Delivery> Registry::send_message(MemberId member, std::string_view name,
                                                       std::string handler,
                                                       std::vector<amf::Value> args) {
  Object* o = find(name);
  if (o == nullptr || !is_member(o->members, member)) return {};
  std::vector<Delivery> out;
  for (MemberId m : o->members) {
    Message msg{std::string(name), o->version, o->persistent, {}};
    Event e = make_event(EventType::send_message, handler);
    e.args = args;
    msg.events.push_back(std::move(e));
    out.push_back({m, std::move(msg)});
  }
  return out;
}

// Change made by the server itself. There is no requester to confirm to, so every member gets a
// change event. A missing object is created, and the limits checked in use() and request_change()
// do not apply here.
std::vector<Registry::Delivery> Registry::set_slot(std::string_view name, std::string slot,
                                                   amf::Value value) {
  auto it = objects_.find(name);
  if (it == objects_.end()) it = objects_.emplace(std::string(name), Object{}).first;
  Object& o = it->second;
  ++o.version;
  std::vector<Delivery> out;
  for (MemberId m : o.members) {
    Message msg{std::string(name), o.version, o.persistent, {}};
    msg.events.push_back(make_event(EventType::change, slot, value));
    out.push_back({m, std::move(msg)});
  }
  o.slots[std::move(slot)] = std::move(value);
  return out;
}

// An unknown object or slot changes nothing: no version step and no messages. `slot` is read again
// after the erase, so it must not view the key stored in the map.
std::vector<Registry::Delivery> Registry::delete_slot(std::string_view name,
                                                      std::string_view slot) {
  Object* o = find(name);
  if (o == nullptr) return {};
  const auto it = o->slots.find(slot);
  if (it == o->slots.end()) return {};
  o->slots.erase(it);
  ++o->version;
  std::vector<Delivery> out;
  for (MemberId m : o->members) {
    Message msg{std::string(name), o->version, o->persistent, {}};
    msg.events.push_back(make_event(EventType::remove, std::string(slot)));
    out.push_back({m, std::move(msg)});
  }
  return out;
}

// Empties the object but keeps it and its members. The version rises even if there were no slots.
std::vector<Registry::Delivery> Registry::clear(std::string_view name) {
  Object* o = find(name);
  if (o == nullptr) return {};
  o->slots.clear();
  ++o->version;
  std::vector<Delivery> out;
  for (MemberId m : o->members) {
    Message msg{std::string(name), o->version, o->persistent, {}};
    msg.events.push_back(make_event(EventType::clear));
    out.push_back({m, std::move(msg)});
  }
  return out;
}

// Runs a client's events in order and collects the deliveries in that same order, which the caller
// should keep when sending. Order matters within one message too: a `use` followed by a change
// request works because the member has joined by the time the request is checked.
std::vector<Registry::Delivery> Registry::handle(MemberId member, const Message& message) {
  std::vector<Delivery> out;
  auto append = [&out](std::vector<Delivery> more) {
    for (auto& d : more) out.push_back(std::move(d));
  };
  for (const auto& e : message.events) {
    switch (e.type) {
      case EventType::use:
        append(use(member, message.name, message.persistent));
        break;
      case EventType::release:
        release(member, message.name);
        break;
      case EventType::request_change:
        append(request_change(member, message.name, e.name, e.value));
        break;
      case EventType::request_remove:
        append(request_remove(member, message.name, e.name));
        break;
      case EventType::send_message:
        append(send_message(member, message.name, e.name, e.args));
        break;
      default:
        break;  // client-bound events from a client are ignored
    }
  }
  return out;
}

// Null for an unknown object, which differs from an existing object with an empty map. The pointer
// refers to live registry data and dies with the object.
const std::map<std::string, amf::Value, std::less<>>* Registry::slots(std::string_view name) const {
  const auto it = objects_.find(name);
  return it == objects_.end() ? nullptr : &it->second.slots;
}

// Returns a copy, so the caller may release members while looping over it. An unknown object gives
// an empty list.
std::vector<Registry::MemberId> Registry::members(std::string_view name) const {
  const auto it = objects_.find(name);
  return it == objects_.end() ? std::vector<MemberId>{} : it->second.members;
}

}  // namespace rtmp::so
