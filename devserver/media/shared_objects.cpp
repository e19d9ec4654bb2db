/*
 * Checks each event of a client's message against the access rules and the budgets, passes it to
 * the application's registry and returns the deliveries that result. The budgets are a second set
 * of books beside the registry, with totals per object and per member that must follow each slot
 * written or removed; book() keeps both in step. Presence slots are the server's own and are also
 * remembered apart from the registry, so they can be set again after the object was dropped.
 */
#include "devserver/media/shared_objects.hpp"

#include <algorithm>

#include "devserver/media/media_access.hpp"

namespace devserver::media {
namespace {

using rtmp::so::Event;
using rtmp::so::EventType;
using rtmp::so::Message;

constexpr std::string_view streamed = "Streamed";
// Objects whose slot names begin with the writer's own party tag.
constexpr std::string_view tagged_objects[] = {"pointer", "grasstype_so", "os_so", "sound"};

bool is_tagged(std::string_view object) {
  return std::find(std::begin(tagged_objects), std::end(tagged_objects), object) !=
         std::end(tagged_objects);
}

// The size the budgets count: a name of 5 bytes with a number, which takes 9 bytes in AMF0, comes
// to 5 + 2 + 9 = 16.
std::size_t encoded_size(const std::string& name, const rtmp::amf::Value& value) {
  std::vector<std::uint8_t> bytes;
  rtmp::amf::encode_amf0(value, bytes);
  return name.size() + 2 + bytes.size();
}

// Empty for a missing or non-string argument, so callers must rule out an empty tag before
// comparing. The view points into the event.
std::string_view text_arg(const Event& e, std::size_t i) {
  return i < e.args.size() && e.args[i].is_string() ? std::string_view(e.args[i].text())
                                                    : std::string_view();
}

SharedObjects::Delivery status(SharedObjects::Member member, const std::string& object,
                               std::string_view code) {
  Event e;
  e.type = EventType::status;
  e.name = std::string(code);
  e.level = "error";
  return SharedObjects::Delivery{member, Message{object, 0, false, {std::move(e)}}};
}

std::string member_key(const std::string& app, std::string_view object) {
  std::string key = app;
  key += '/';
  key += object;
  return key;
}

}  // namespace

bool SharedObjects::may_join(const Participant& who, const std::string& object) const {
  if (who.account == nullptr) return false;
  return object == presence_object || is_tagged(object) || own_title(*who.account, object);
}

// The separator is part of the prefix: the tag "ab" may write "ab;cam" but not "abc;cam". Without
// the check for an empty tag, a connection that has none could write names starting with ";".
bool SharedObjects::may_write(const std::string& object, const Participant& who,
                              const Event& event) const {
  if (object == presence_object) return false;
  return !is_tagged(object) ||
         (!who.party_tag.empty() && event.name.starts_with(who.party_tag + ";"));
}

// An empty tag is refused for both remote sends, since it would equal a missing argument. The
// sender is the third argument of "remote_msg" and the second of "remote_gps".
bool SharedObjects::may_send(const std::string& object, const std::string& party_tag,
                             const Event& event) const {
  if (object != presence_object) return true;
  // The remote-assist sends carry their sender; it must be the connection's own tag.
  if (event.name == "remote_msg") return !party_tag.empty() && text_arg(event, 2) == party_tag;
  if (event.name == "remote_gps") return !party_tag.empty() && text_arg(event, 1) == party_tag;
  return true;
}

// Works out the totals as if the old entry were already replaced. With max_slots_per_member at 64,
// a member holding 64 slots may rewrite one of its own (64 - 1 + 1 = 64) but not add one or take
// over another writer's (65). The subtractions don't wrap, as the old size is already part of the
// totals.
bool SharedObjects::fits(const Budget& budget, std::string_view slot, std::size_t bytes,
                         Member writer) const {
  const auto it = budget.slots.find(slot);
  const bool exists = it != budget.slots.end();
  const Slot old = exists ? it->second : Slot{};
  if (!exists && budget.slots.size() >= limits_.max_slots) return false;
  if (budget.bytes - old.bytes + bytes > limits_.max_bytes) return false;
  const auto m = members_.find(writer);
  if (m == members_.end()) return true;
  const bool own = exists && old.writer == writer;
  return m->second.slots - (own ? 1 : 0) + 1 <= limits_.max_slots_per_member &&
         m->second.bytes - (own ? old.bytes : 0) + bytes <= limits_.max_bytes_per_member;
}

// Takes the old entry off the totals of the object and its writer before adding the new one. If B
// overwrites A's slot of 100 bytes with 40, the object shrinks by 60, A loses a slot and 100
// bytes, and B gains a slot and 40. A writer without an entry in members_, such as a connection
// that has ended, is skipped, and only the object's totals move.
void SharedObjects::book(Budget& budget, const std::string& slot, std::size_t bytes, Member writer,
                         bool removed) {
  auto it = budget.slots.find(slot);
  if (it != budget.slots.end()) {
    budget.bytes -= it->second.bytes;
    if (auto m = members_.find(it->second.writer); m != members_.end()) {
      m->second.slots -= 1;
      m->second.bytes -= it->second.bytes;
    }
    if (removed) {
      budget.slots.erase(it);
      return;
    }
    it->second = Slot{bytes, writer};
  } else {
    if (removed) return;
    budget.slots.emplace(slot, Slot{bytes, writer});
  }
  budget.bytes += bytes;
  if (auto m = members_.find(writer); m != members_.end()) {
    m->second.slots += 1;
    m->second.bytes += bytes;
  }
}

// The registry having no slots map for the object is the sign that it was dropped. The slots are
// booked out one by one instead of being erased together, so that writers still connected get
// their share back.
void SharedObjects::forget_if_dropped(const std::string& app, const std::string& object) {
  if (slots(app, object) != nullptr) return;
  auto a = budgets_.find(app);
  if (a == budgets_.end()) return;
  auto o = a->second.find(object);
  if (o == a->second.end()) return;
  while (!o->second.slots.empty()) {
    const std::string slot = o->second.slots.begin()->first;
    book(o->second, slot, 0, 0, true);
  }
  a->second.erase(o);
}

// Sets again the remembered slots that the registry lacks, under writer 0, so the joining member's
// budget doesn't pay for them. The slots map is looked up anew after each set, since it may not
// have existed before the first.
void SharedObjects::restore_presence(const std::string& app, std::vector<Delivery>& out) {
  // A transient object is dropped with its last member; the presence slots come back.
  auto& registry = registries_[app];
  const auto* current = registry.slots(presence_object);
  for (const std::string& slot : presence_[app]) {
    if (current && current->count(slot)) continue;
    const rtmp::amf::Value value(streamed);
    book(budgets_[app][std::string(presence_object)], slot, encoded_size(slot, value), 0);
    for (auto& d : registry.set_slot(presence_object, slot, value)) out.push_back(std::move(d));
    current = registry.slots(presence_object);
  }
}

// Events are applied in order, so one message can join an object and then write to it. A refusal
// skips only its own event; those after it still run.
std::vector<SharedObjects::Delivery> SharedObjects::handle(const std::string& app,
                                                           const Participant& who, Message message,
                                                           std::vector<std::string>* joined) {
  std::vector<Delivery> out;
  const std::string& object = message.name;
  // Refused whole: applying part of it would still cost a pass per event.
  if (message.events.size() > limits_.max_events_per_message) {
    out.push_back(status(who.member, object, "SharedObject.NoWriteAccess"));
    return out;
  }
  auto& registry = registries_[app];
  const std::string key = member_key(app, object);
  auto append = [&out](std::vector<Delivery> more) {
    for (auto& d : more) out.push_back(std::move(d));
  };
  // Goes by the joins recorded in members_. Changes, removals, sends and releases from a
  // non-member are dropped without an answer.
  auto is_member = [&] {
    const auto m = members_.find(who.member);
    return m != members_.end() && m->second.objects.count(key) > 0;
  };
  for (Event& e : message.events) {
    switch (e.type) {
      case EventType::use: {
        if (!may_join(who, object)) {
          out.push_back(status(who.member, object, "SharedObject.NoReadAccess"));
          break;
        }
        MemberBudget& mine = members_[who.member];
        if (mine.objects.count(key)) break;  // joined: answered once
        if (mine.objects.size() >= limits_.max_objects_per_member) {
          out.push_back(status(who.member, object, "SharedObject.ObjectCreationFailed"));
          break;
        }
        if (object == presence_object) restore_presence(app, out);
        auto answer = registry.use(who.member, object, message.persistent);
        // Only a join the registry confirms is recorded; otherwise later events would pass
        // is_member() for an object the member never entered.
        if (!answer.empty() && !answer.front().message.events.empty() &&
            answer.front().message.events.front().type == EventType::use_success) {
          mine.objects.insert(key);
          if (joined) joined->push_back(object);
        }
        append(std::move(answer));
        break;
      }
      case EventType::release:
        if (!is_member()) break;
        // The registry lets go first, because forget_if_dropped() judges by what it still holds.
        registry.release(who.member, object);
        members_[who.member].objects.erase(key);
        forget_if_dropped(app, object);
        break;
      case EventType::request_change: {
        if (!is_member()) break;
        Budget& budget = budgets_[app][object];
        // Measured here because the value is moved into the registry below.
        const std::size_t bytes = encoded_size(e.name, e.value);
        if (!may_write(object, who, e) || !fits(budget, e.name, bytes, who.member)) {
          out.push_back(status(who.member, object, "SharedObject.NoWriteAccess"));
          break;
        }
        book(budget, e.name, bytes, who.member);
        append(registry.request_change(who.member, object, e.name, std::move(e.value)));
        break;
      }
      case EventType::request_remove:
        if (!is_member()) break;
        if (!may_write(object, who, e)) {
          out.push_back(status(who.member, object, "SharedObject.NoWriteAccess"));
          break;
        }
        book(budgets_[app][object], e.name, 0, 0, true);
        append(registry.request_remove(who.member, object, e.name));
        break;
      // A refused send is dropped silently, unlike a refused write, which is answered with a
      // status.
      case EventType::send_message:
        if (is_member() && may_send(object, who.party_tag, e))
          append(registry.send_message(who.member, object, e.name, std::move(e.args)));
        break;
      default:
        break;  // client-bound events from a client are ignored
    }
  }
  return out;
}

// No limit is checked here, as fits() guards client writes only. The name goes into presence_ as
// well, where restore_presence() finds it.
std::vector<SharedObjects::Delivery> SharedObjects::add_presence(const std::string& app,
                                                                 const std::string& slot) {
  presence_[app].insert(slot);
  const rtmp::amf::Value value(streamed);
  book(budgets_[app][std::string(presence_object)], slot, encoded_size(slot, value), 0);
  return registries_[app].set_slot(presence_object, slot, value);
}

std::vector<SharedObjects::Delivery> SharedObjects::remove_presence(const std::string& app,
                                                                    const std::string& slot) {
  auto it = presence_.find(app);
  // The name must leave presence_ too, or the next join on the presence object would bring the
  // slot back.
  if (it != presence_.end()) it->second.erase(slot);
  book(budgets_[app][std::string(presence_object)], slot, 0, 0, true);
  auto out = registries_[app].delete_slot(presence_object, slot);
  forget_if_dropped(app, std::string(presence_object));
  return out;
}

// The registry goes first, so that objects it drops with this member show up as gone below. The
// member's entry is erased before the budgets are cleaned, so book() no longer finds it; slots it
// wrote in objects that live on still count for those objects.
void SharedObjects::release_all(const std::string& app, Member member) {
  auto it = registries_.find(app);
  if (it != registries_.end()) it->second.release_all(member);
  auto m = members_.find(member);
  if (m == members_.end()) return;
  const std::set<std::string, std::less<>> objects = std::move(m->second.objects);
  members_.erase(m);
  for (const std::string& key : objects) {
    // Keys read "app/object": for the application "live", "live/sound" yields "sound", while
    // "live2/sound" fails at the separator.
    if (key.size() > app.size() && key.starts_with(app) && key[app.size()] == '/')
      forget_if_dropped(app, key.substr(app.size() + 1));
  }
}

const std::map<std::string, rtmp::amf::Value, std::less<>>* SharedObjects::slots(
    const std::string& app, std::string_view object) const {
  auto it = registries_.find(app);
  return it == registries_.end() ? nullptr : it->second.slots(object);
}

}  // namespace devserver::media
