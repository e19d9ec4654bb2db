#include "devserver/media/shared_objects.hpp"

#include <algorithm>

namespace devserver::media {
namespace {

using rtmp::so::Event;
using rtmp::so::EventType;
using rtmp::so::Message;

constexpr std::string_view streamed = "Streamed";
// Objects whose slot names begin with the writer's own party tag.
constexpr std::string_view tagged_objects[] = {"pointer", "grasstype_so", "os_so", "sound"};

std::size_t encoded_size(const std::string& name, const rtmp::amf::Value& value) {
  std::vector<std::uint8_t> bytes;
  rtmp::amf::encode_amf0(value, bytes);
  return name.size() + 2 + bytes.size();
}

std::string_view text_arg(const Event& e, std::size_t i) {
  return i < e.args.size() && e.args[i].is_string() ? std::string_view(e.args[i].text())
                                                    : std::string_view();
}

}  // namespace

bool SharedObjects::may_write(const std::string& app, const std::string& object,
                              const std::string& party_tag, const Event& event) const {
  if (object == presence_object) return false;
  const bool tagged = std::find(std::begin(tagged_objects), std::end(tagged_objects), object) !=
                      std::end(tagged_objects);
  if (tagged && (party_tag.empty() || !event.name.starts_with(party_tag + ";"))) return false;
  if (event.type != EventType::request_change) return true;

  const auto* current = slots(app, object);
  std::size_t total = 0;
  std::size_t count = 0;
  if (current) {
    for (const auto& [name, value] : *current) {
      if (name == event.name) continue;
      total += encoded_size(name, value);
      ++count;
    }
  }
  return count < limits_.max_slots &&
         total + encoded_size(event.name, event.value) <= limits_.max_bytes;
}

bool SharedObjects::may_send(const std::string& object, const std::string& party_tag,
                             const Event& event) const {
  if (object != presence_object) return true;
  // The remote-assist sends carry their sender; it must be the connection's own tag.
  if (event.name == "remote_msg") return !party_tag.empty() && text_arg(event, 2) == party_tag;
  if (event.name == "remote_gps") return !party_tag.empty() && text_arg(event, 1) == party_tag;
  return true;
}

void SharedObjects::restore_presence(const std::string& app, std::vector<Delivery>& out) {
  // A transient object is dropped with its last member; the presence slots come back.
  auto& registry = registries_[app];
  const auto* current = registry.slots(presence_object);
  for (const std::string& slot : presence_[app]) {
    if (current && current->count(slot)) continue;
    for (auto& d : registry.set_slot(presence_object, slot, rtmp::amf::Value(streamed)))
      out.push_back(std::move(d));
    current = registry.slots(presence_object);
  }
}

std::vector<SharedObjects::Delivery> SharedObjects::handle(const std::string& app, Member member,
                                                           const std::string& party_tag,
                                                           Message message) {
  std::vector<Delivery> out;
  Message allowed{message.name, 0, false, {}};
  Message refused{message.name, 0, false, {}};
  for (Event& e : message.events) {
    bool ok = true;
    switch (e.type) {
      case EventType::use:
        if (message.name == presence_object) restore_presence(app, out);
        break;
      case EventType::request_change:
      case EventType::request_remove:
        ok = may_write(app, message.name, party_tag, e);
        if (!ok) {
          Event status;
          status.type = EventType::status;
          status.name = "SharedObject.NoWriteAccess";
          status.level = "error";
          refused.events.push_back(std::move(status));
        }
        break;
      case EventType::send_message:
        ok = may_send(message.name, party_tag, e);
        break;
      default:
        break;
    }
    if (ok) allowed.events.push_back(std::move(e));
  }
  auto& registry = registries_[app];
  for (auto& d : registry.handle(member, allowed)) out.push_back(std::move(d));
  if (!refused.events.empty()) out.push_back(Delivery{member, std::move(refused)});
  return out;
}

std::vector<SharedObjects::Delivery> SharedObjects::add_presence(const std::string& app,
                                                                 const std::string& slot) {
  presence_[app].insert(slot);
  return registries_[app].set_slot(presence_object, slot, rtmp::amf::Value(streamed));
}

std::vector<SharedObjects::Delivery> SharedObjects::remove_presence(const std::string& app,
                                                                    const std::string& slot) {
  auto it = presence_.find(app);
  if (it != presence_.end()) it->second.erase(slot);
  return registries_[app].delete_slot(presence_object, slot);
}

void SharedObjects::release_all(const std::string& app, Member member) {
  auto it = registries_.find(app);
  if (it != registries_.end()) it->second.release_all(member);
}

const std::map<std::string, rtmp::amf::Value, std::less<>>* SharedObjects::slots(
    const std::string& app, std::string_view object) const {
  auto it = registries_.find(app);
  return it == registries_.end() ? nullptr : it->second.slots(object);
}

}  // namespace devserver::media
